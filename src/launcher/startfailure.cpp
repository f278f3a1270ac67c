// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/startfailure.h"

#include "launcher/rankservice.h"

#include <QDesktopServices>
#include <QUrl>

#include <cstdio>

// Offers a way out when the rank service could not start and said why. offer() shows a dialog
// built from the service's not-serving notice, and choose() turns the user's answer into another
// start, opening the settings file or gaveUp. The exit code is kept between the two, so that
// quitting can still report it.
StartFailure::StartFailure(RankService& service, FileOpener openFile, QObject* parent)
    : QObject(parent), m_service(service), m_openFile(std::move(openFile))
{
    if (!m_openFile)
        m_openFile = [](const QString& file) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(file));
        };
}

StartFailure::~StartFailure()
{
    delete m_dialog;
}

bool StartFailure::offer(int exitCode)
{
    m_exitCode = exitCode;
    const auto& why = m_service.notServing();
    // Without a notice, or with a usage error, no dialog is shown, and false leaves the failure to
    // the caller.
    if (!why || why->reason == QLatin1String("usage"))
        return false;
    // A dialog from an earlier failure is replaced, so at most one is open.
    delete m_dialog;
    m_dialog = new FailureDialog(*why);
    // The dialog deletes itself on closing, while offer() and the destructor delete m_dialog too;
    // this relies on m_dialog becoming null when the dialog goes.
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_dialog, &FailureDialog::chosen, this, &StartFailure::choose);
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
    std::fprintf(stderr, "quorvane-launch: the rank service could not start; the dialog says why and offers "
                         "what fixes it\n");
    return true;
}

void StartFailure::choose(FailureDialog::Choice choice)
{
    using Choice = FailureDialog::Choice;
    switch (choice) {
    case Choice::useBundled:
        // Set before start(), which reads the arguments when it launches the service.
        m_service.setStartArgs({QStringLiteral("--bundled"), QStringLiteral("--no-settings")});
        m_service.start();
        break;
    case Choice::openSettings:
        if (m_dialog)
            m_openFile(m_dialog->notice().file);
        break;
    case Choice::retry:
        // start() drops the old notice, so a further failure is judged by what the new run says.
        m_service.start();
        break;
    case Choice::quit:
        emit gaveUp(m_exitCode);
        break;
    case Choice::redownload:
    case Choice::forceDownload:
    case Choice::close:
        break;
    }
}
