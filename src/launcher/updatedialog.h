// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dataoffer.h"
#include "servicelines.h"

#include <QDialog>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class RankService;

// Offers current rank data and downloads it: runs `quorvane-rankd --update --progress=lines` as a
// child, shows its progress, and, when a service is running, has it reload the new set, so the
// window's next look-ups use it without a restart. Non-modal; closing it during a download cancels
// the download, and the previous set stays in use.
class UpdateDialog : public QDialog
{
    Q_OBJECT

public:
    // `current`: the set in use, when known. `service`: the running service, if any.
    UpdateDialog(std::optional<ServedSet> current, QString updater, RankService* service,
                 QWidget* parent = nullptr);
    ~UpdateDialog() override;

    // The texts, for the tests and for whoever reads the dialog out.
    QString statusText() const;
    bool downloading() const { return m_updater.state() != QProcess::NotRunning; }

signals:
    // The download ended: put in place (and, with a service, served), failed or cancelled.
    void finishedUpdate(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void describe(const std::optional<ServedSet>& current);
    void download();
    void cancel();
    void holdBack();
    void readProgress();
    void updaterFinished();
    void served(const ServedSet& set);
    void showResult(const QString& text, bool ok);

    QString m_updaterProgram;
    QPointer<RankService> m_service;
    QProcess m_updater;
    QTimer m_reloadWait;
    bool m_cancelled = false;
    bool m_done = false;
    bool m_awaitingReload = false;
    QString m_failure;

    QLabel* m_inUse = nullptr;
    QLabel* m_brings = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_later = nullptr;
    QPushButton* m_never = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
};

// The reason in a user's words for what the updater says when it fails.
QString failureReason(const QString& updaterMessage);
