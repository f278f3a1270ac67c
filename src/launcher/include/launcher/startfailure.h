// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "launcher/failuredialog.h"

#include <QObject>
#include <QPointer>

#include <functional>

class RankService;

// The service ended before it listened, and so before the window opened: the user is shown why
// (FailureDialog) and the launcher does what they choose: starts the service again on the
// bundled lists without the settings file, opens the settings file, tries again, or gives up.
class StartFailure : public QObject
{
    Q_OBJECT

public:
    using FileOpener = std::function<void(const QString& file)>;

    // `openFile` shows a file to the user (the desktop's editor by default).
    explicit StartFailure(RankService& service, FileOpener openFile = {}, QObject* parent = nullptr);
    ~StartFailure() override;

    // After RankService::lost before listening: true when the user is shown why and chooses;
    // false when there is nothing to show them (a mistake on the command line, said on the
    // terminal it was typed in).
    bool offer(int exitCode);
    FailureDialog* dialog() const { return m_dialog; }

signals:
    // 退出: the launcher ends with the service's exit code.
    void gaveUp(int exitCode);

private:
    void choose(FailureDialog::Choice choice);

    RankService& m_service;
    FileOpener m_openFile;
    QPointer<FailureDialog> m_dialog;
    int m_exitCode = 1;
};
