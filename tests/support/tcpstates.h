// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QList>

#include <cstdint>

// Loopback TCP sockets in TIME_WAIT around one server port, as the kernel lists them in
// /proc/net/tcp and tcp6 (what `ss -tan state time-wait` shows): those of the server's side, whose
// own port it is, and those of its clients, whose far end it is.
struct TimeWaitCount
{
    int serverSide = 0;
    int clientSide = 0;
    // The client sockets' own addresses ("0100007F:9C40"), to tell those of a run from ones left by
    // an earlier user of the same port number, which linger for a minute.
    QList<QByteArray> clients;
};

inline TimeWaitCount timeWaitAround(std::uint16_t port)
{
    constexpr QByteArrayView timeWait = "06";
    TimeWaitCount count;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the column titles
        while (!file.atEnd()) {
            // "sl local_address rem_address st ...", the addresses as HEX-IP:HEX-PORT.
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 4 || fields[3] != timeWait)
                continue;
            const auto portOf = [](const QByteArray& address) {
                return address.mid(address.lastIndexOf(':') + 1).toUInt(nullptr, 16);
            };
            if (portOf(fields[1]) == port)
                ++count.serverSide;
            else if (portOf(fields[2]) == port) {
                ++count.clientSide;
                count.clients.append(fields[1]);
            }
        }
    }
    return count;
}
