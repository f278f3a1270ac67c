// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "launcher/childlife.h"
#include "launcher/servicelines.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <deque>
#include <memory>

// The rank service as a child of the launcher: started on a free loopback port, kept running on
// that port (started again when it ends on its own, a few times a minute at most), told to reload
// its lists, and stopped. It dies with the launcher, however the launcher ends. The launcher holds
// the port's socket and hands it to each service it starts, so the port stays the launcher's while
// the service restarts, and look-ups made meanwhile wait for the next service; once the service
// cannot be started again, the socket is closed and look-ups are refused at once.
class RankService : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxRestartsPerMinute = 3;

    RankService(QString program, QStringList args, QObject* parent = nullptr);
    ~RankService() override;

    void start();
    void stop();
    // Arguments put before the others at the next start (使用附带数据: --bundled --no-settings).
    void setStartArgs(const QStringList& args) { m_startArgs = args; }
    // Asks the service to load its lists again; statusChanged follows when it has.
    void reload();

    QString address() const { return m_address; }
    qint64 pid() const { return m_process.processId(); }
    const std::optional<ServedSet>& served() const { return m_served; }
    // Why the last run could not start, when it said (its "not-serving" line).
    const std::optional<ServiceNotice>& notServing() const { return m_notServing; }

signals:
    // The first "listening on" line: the address the window is to use.
    void listening(const QString& address);
    void statusChanged(const ServedSet& set);
    // A "fallback" or "update-failed" line: something the user is to be told while it serves.
    void noticed(const ServiceNotice& notice);
    // It ended on its own and was started again on the same address.
    void restarted();
    // It ended on its own and could not be started again. `code` is its exit code.
    void lost(int code, bool beforeListening);

private:
    void readOutput();
    void finished();

    QString m_program;
    QStringList m_args;
    QStringList m_startArgs;
    std::optional<ServiceNotice> m_notServing;
    QProcess m_process;
    std::unique_ptr<ServiceSocket> m_socket;
    QString m_address;
    bool m_stopping = false;
    bool m_listening = false; // this run has said where it listens
    std::optional<ServedSet> m_served;
    std::deque<QDeadlineTimer> m_restarts; // of the last minute
};
