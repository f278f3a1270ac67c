// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "launcher/rankservice.h"
#include "launcher/startfailure.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <memory>
#include <optional>

class FailureDialog;
class QWidget;
class UpdateDialog;

// The launcher's work while the window is open: the rank service started, the window opened against
// it, current data offered beside it (or what the service warned of), the service started again when
// it ends, and the user told what they need to know. It quits the event loop with the window's exit
// code, or with the service's when it could not start.
class WindowSession : public QObject
{
    Q_OBJECT

public:
    // `windowEnv` is the environment the window starts in; `serviceArgs` go to the service.
    WindowSession(const QString& programFolder, QStringList serviceArgs, QProcessEnvironment windowEnv);
    ~WindowSession() override;

    // Starts the service from the event loop, so that a failure to start can end it.
    void start();

private:
    void openWindowOnceListening();
    void collectWarnings();
    void offerOnceServed();
    void tellOfRestarts();
    void handleLoss();
    void watchWindow();
    void giveUpWhenSilent();

    void offerWhatIsDue(const ServedSet& set);
    void showWarning(const ServedSet& set);
    void offerDownload(const ServedSet& set, std::optional<bool> force);
    void quit(int code);

    QString m_rankd;
    QProcessEnvironment m_windowEnv;
    RankService m_service;
    QProcess m_window;
    StartFailure m_startFailure;
    std::unique_ptr<UpdateDialog> m_dialog;
    QPointer<FailureDialog> m_warningDialog;
    // What the service warned of (a damaged set, a failed update), shown in the offer's place.
    std::optional<ServiceNotice> m_warning;
    QTimer m_startTimer;
    bool m_windowStarted = false;
    bool m_offered = false;
    bool m_toldOfRestart = false;
};
