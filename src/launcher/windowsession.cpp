// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/windowsession.h"

#include "launcher/childlife.h"
#include "launcher/dataoffer.h"
#include "launcher/failuredialog.h"
#include "launcher/offerplacement.h"
#include "launcher/updatedialog.h"
#include "notifier.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QScreen>
#include <QWidget>

#include <cstdio>

namespace {

// Loading a full list set by parsing takes a few seconds; a service silent for this long is stuck.
constexpr int startTimeoutMs = 120000;
// The window maps within about half a second of its start; the offer comes after it.
constexpr int offerDelayMs = 1500;
// The window's size with a window manager's frame about it.
constexpr QSize windowFrameSize(700, 500);

void fail(const QString& message)
{
    std::fprintf(stderr, "quorvane-launch: %s\n", qPrintable(message));
}

// Once the window is up: beside it, on top of it, and without taking the keyboard from it.
void showBeside(QWidget* shown)
{
    shown->setAttribute(Qt::WA_ShowWithoutActivating);
    shown->show();
    // Its frame is known once shown; the window's is its fixed size with a title bar.
    const QSize frame = shown->frameGeometry().size();
    const QRect desktop = shown->screen()->availableVirtualGeometry();
    shown->move(offerPlace(desktop, windowFrameSize, frame) +
                (shown->pos() - shown->frameGeometry().topLeft()));
    shown->raise();
}

} // namespace

WindowSession::WindowSession(const QString& programFolder, QStringList serviceArgs,
                             QProcessEnvironment windowEnv)
    : m_rankd(QDir(programFolder).filePath(QStringLiteral("quorvane-rankd"))),
      m_windowEnv(std::move(windowEnv)), m_service(m_rankd, std::move(serviceArgs)), m_startFailure(m_service)
{
    dieWithLauncher(m_window);
    m_window.setProgram(QDir(programFolder).filePath(QStringLiteral("quorvane")));
    m_window.setProcessChannelMode(QProcess::ForwardedChannels);
    m_window.setInputChannelMode(QProcess::ForwardedInputChannel);
    openWindowOnceListening();
    collectWarnings();
    offerOnceServed();
    tellOfRestarts();
    handleLoss();
    watchWindow();
    giveUpWhenSilent();
}

WindowSession::~WindowSession()
{
    m_dialog.reset();
    delete m_warningDialog;
    m_service.stop();
}

void WindowSession::start()
{
    m_startTimer.start(startTimeoutMs);
    QTimer::singleShot(0, &m_service, [this] { m_service.start(); });
}

void WindowSession::quit(int code)
{
    m_dialog.reset();
    m_service.stop();
    QCoreApplication::exit(code);
}

void WindowSession::openWindowOnceListening()
{
    connect(&m_service, &RankService::listening, this, [this](const QString& address) {
        m_windowStarted = true;
        // Whoever wonders why every domain shows 暂无排行信息 can ask the service here themselves.
        std::fprintf(stderr, "quorvane-launch: rank service on %s\n", qPrintable(address));
        auto env = m_windowEnv;
        env.insert(QStringLiteral("QUORVANE_RANK_DATA_HOST"), address);
        m_window.setProcessEnvironment(env);
        m_window.start();
    });
}

void WindowSession::collectWarnings()
{
    connect(&m_service, &RankService::noticed, this, [this](const ServiceNotice& notice) {
        if (notice.word == QLatin1String("update-failed") && updateFailureTold(notice.at))
            return;
        if (!m_warning || notice.word == QLatin1String("fallback"))
            m_warning = notice;
    });
}

void WindowSession::offerOnceServed()
{
    connect(&m_service, &RankService::statusChanged, this, [this](const ServedSet& set) {
        if (m_offered)
            return;
        m_offered = true;
        QTimer::singleShot(offerDelayMs, this, [this, set] { offerWhatIsDue(set); });
    });
}

void WindowSession::offerWhatIsDue(const ServedSet& set)
{
    if (m_warning)
        showWarning(set);
    else if (offerFor(set, QDate::currentDate(), remindAfter()) != Offer::none)
        offerDownload(set, std::nullopt);
}

void WindowSession::showWarning(const ServedSet& set)
{
    if (m_warning->word == QLatin1String("update-failed"))
        rememberUpdateFailureTold(m_warning->at);
    m_warningDialog = new FailureDialog(*m_warning);
    m_warningDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_warningDialog, &FailureDialog::chosen, this, [this, set](FailureDialog::Choice choice) {
        if (choice == FailureDialog::Choice::redownload || choice == FailureDialog::Choice::forceDownload)
            offerDownload(m_service.served().value_or(set), choice == FailureDialog::Choice::forceDownload);
    });
    showBeside(m_warningDialog);
}

void WindowSession::offerDownload(const ServedSet& set, std::optional<bool> force)
{
    m_dialog = std::make_unique<UpdateDialog>(set, m_rankd, &m_service);
    showBeside(m_dialog.get());
    if (force)
        m_dialog->startDownload(*force);
}

void WindowSession::tellOfRestarts()
{
    connect(&m_service, &RankService::restarted, this, [this] {
        if (!m_toldOfRestart)
            notifyUser(QStringLiteral("Quorvane 排名服务已重新启动"),
                       QStringLiteral("排名服务意外停止，已自动重新启动，之后的查询照常进行。"));
        m_toldOfRestart = true;
    });
}

void WindowSession::handleLoss()
{
    connect(&m_startFailure, &StartFailure::gaveUp, this, [this](int code) { quit(code); });
    connect(&m_service, &RankService::lost, this, [this](int code, bool) {
        // Before the window, the service could not start: the user is shown why and chooses what
        // to do, unless it was a mistake on the command line, said on the terminal it was typed
        // in, whose exit code is passed on. Later the window stays, and the user is told.
        if (!m_windowStarted) {
            if (!m_startFailure.offer(code))
                quit(code);
            return;
        }
        notifyUser(QStringLiteral("Quorvane 排名服务停止了"),
                   QStringLiteral("排名服务多次意外停止，无法再启动，之后的查询将显示“暂无排行信息”。"
                                  "请关闭 Quorvane 后重新打开。"));
    });
}

void WindowSession::watchWindow()
{
    connect(&m_window, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            fail(QStringLiteral("cannot start %1: %2").arg(m_window.program(), m_window.errorString()));
            quit(1);
        }
    });
    connect(&m_window, &QProcess::finished, this, [this] { quit(exitCodeOf(m_window)); });
}

void WindowSession::giveUpWhenSilent()
{
    m_startTimer.setSingleShot(true);
    connect(&m_startTimer, &QTimer::timeout, this, [this] {
        if (!m_windowStarted && !m_startFailure.dialog()) {
            fail(QStringLiteral("the rank service did not report its address"));
            quit(1);
        }
    });
}
