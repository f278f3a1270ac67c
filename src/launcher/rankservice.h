// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "servicelines.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <deque>

// The rank service as a child of the launcher: started on a free loopback port, kept running on
// that port (started again when it ends on its own, a few times a minute at most), told to reload
// its lists, and stopped. It dies with the launcher, however the launcher ends.
class RankService : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxRestartsPerMinute = 3;

    RankService(QString program, QStringList args, QObject* parent = nullptr);
    ~RankService() override;

    void start();
    void stop();
    // Asks the service to load its lists again; statusChanged follows when it has.
    void reload();

    QString address() const { return m_address; }
    qint64 pid() const { return m_process.processId(); }
    const std::optional<ServedSet>& served() const { return m_served; }

signals:
    // The first "listening on" line: the address the window is to use.
    void listening(const QString& address);
    void statusChanged(const ServedSet& set);
    // It ended on its own and was started again on the same address.
    void restarted();
    // It ended on its own and could not be started again. `code` is its exit code.
    void lost(int code, bool beforeListening);

private:
    void readOutput();
    void finished();

    QString m_program;
    QStringList m_args;
    QProcess m_process;
    QString m_address;
    bool m_stopping = false;
    bool m_listening = false; // this run has said where it listens
    std::optional<ServedSet> m_served;
    std::deque<QDeadlineTimer> m_restarts; // of the last minute
};
