// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/rankservice.h"

#include "launcher/childlife.h"

#include <cstdio>
#include <exception>

namespace {

// Runs the rank service as a child process and turns its standard output into signals. start()
// launches it on a socket that is kept between runs, readOutput() learns the address and the
// served set, and finished() decides whether an ending leads to another start or to lost. An empty
// m_address means that no run has ever listened, which makes an early ending final. m_stopping
// marks an ending the launcher asked for, so that it is neither restarted nor reported.
constexpr int stopTimeoutMs = 5000;
constexpr char listeningPrefix[] = "listening on ";

} // namespace

RankService::RankService(QString program, QStringList args, QObject* parent)
    : QObject(parent), m_program(std::move(program)), m_args(std::move(args))
{
    dieWithLauncher(m_process);
    // Its messages (the start-up line, a reason to stop) go where the launcher's go.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Only standard error is forwarded, so standard output still arrives here to be parsed.
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &RankService::readOutput);
    connect(&m_process, &QProcess::finished, this, &RankService::finished);
    // QProcess does not emit finished when the program could not be started, so that case is
    // reported here. Other errors are left alone: a crash also reaches finished(), and handling it
    // twice would report or restart it twice.
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            std::fprintf(stderr, "quorvane-launch: cannot start %s: %s\n", qPrintable(m_program),
                         qPrintable(m_process.errorString()));
            // 127 is the shell's exit code for a command that was not found.
            emit lost(127, m_address.isEmpty());
        }
    });
}

RankService::~RankService()
{
    stop();
}

void RankService::start()
{
    // The state of the last run is cleared, but m_address and m_socket are kept: a restart is
    // recognised by the address already being known.
    m_listening = false;
    m_stopping = false;
    m_notServing.reset();
    if (!m_socket) {
        try {
            m_socket = std::make_unique<ServiceSocket>();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorvane-launch: %s\n", e.what());
            emit lost(1, m_address.isEmpty());
            return;
        }
    }
    // Started again on the socket, and so the address, the window already uses.
    m_socket->startWith(m_process, m_program, m_startArgs + m_args);
}

void RankService::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Set before the wait, because waitForFinished() can run finished() from inside this call, and
    // that would start the service again.
    m_stopping = true;
    askToStop(m_process);
    // This blocks the calling thread, for up to five seconds before the kill.
    if (!m_process.waitForFinished(stopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(-1);
    }
}

void RankService::reload()
{
    askToReload(m_process);
}

void RankService::readOutput()
{
    // One signal can bring several lines or part of one; an unfinished line stays in the buffer
    // until its end arrives.
    while (m_process.canReadLine()) {
        const QByteArray line = m_process.readLine().trimmed();
        if (!m_listening && line.startsWith(listeningPrefix)) {
            m_listening = true;
            const bool first = m_address.isEmpty();
            // sizeof counts the closing NUL, so 14 - 1 = 13 skips exactly the prefix. The line was
            // trimmed, so a prefix with nothing after it does not match, and the address is never
            // set to empty.
            m_address = QString::fromUtf8(line.mid(qsizetype(sizeof listeningPrefix) - 1));
            if (first)
                emit listening(m_address);
            else
                emit restarted();
        } else if (const auto set = parseServingLine(line)) {
            m_served = set;
            emit statusChanged(*set);
        } else if (const auto notice = parseNoticeLine(line)) {
            if (notice->word == QLatin1String("not-serving"))
                m_notServing = notice;
            else
                emit noticed(*notice);
        } else if (!m_listening) {
            // Before the address is known an unknown line means that this is not the expected
            // program. Once it listens, unknown lines are ignored.
            std::fprintf(stderr, "quorvane-launch: unexpected first line from the rank service: %s\n",
                         line.constData());
            // stop() sets m_stopping, so finished() stays silent and lost is emitted once, below.
            stop();
            emit lost(1, true);
            return;
        }
    }
}

void RankService::finished()
{
    if (m_stopping)
        return;
    const int code = exitCodeOf(m_process);
    // Before it ever listened it could not start (it said why on stderr): nothing to keep running.
    if (m_address.isEmpty()) {
        // An exit code of 0 is still a failure here, so it is passed on as 1.
        emit lost(code != 0 ? code : 1, true);
        return;
    }
    // Deadlines are added in time order, so the expired ones are all at the front. With a limit of
    // 3, endings at 0, 10 and 20 seconds are each followed by a restart; one at 30 seconds gives
    // up, while one at 61 seconds would find the first slot free again.
    while (!m_restarts.empty() && m_restarts.front().hasExpired())
        m_restarts.pop_front();
    if (int(m_restarts.size()) >= maxRestartsPerMinute) {
        // Look-ups are refused from now on, rather than wait for a service that will not come.
        m_socket.reset();
        emit lost(code, false);
        return;
    }
    m_restarts.emplace_back(60000);
    std::fprintf(stderr, "quorvane-launch: the rank service ended (exit code %d); starting it again on %s\n",
                 code, qPrintable(m_address));
    start();
}
