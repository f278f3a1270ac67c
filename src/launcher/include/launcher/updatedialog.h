// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "launcher/countrylist.h"
#include "launcher/dataoffer.h"
#include "launcher/servicelines.h"

#include <QDialog>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class RankService;

// Offers current rank data and downloads it: runs `quorvane-rankd --update --progress=lines` as a
// child, shows its progress and the proxy it goes through, and, when a service is running, has it
// reload the new set, so the window's next look-ups use it without a restart. Non-modal; closing
// it during a download cancels the download, and the previous set stays in use. What it says
// follows the settings (rankd.conf: countries, proxy), and the updater's own words stand behind
// 详细信息, not in its Chinese text.
class UpdateDialog : public QDialog
{
    Q_OBJECT

public:
    // `current`: the set in use, when known. `service`: the running service, if any.
    UpdateDialog(std::optional<ServedSet> current, QString updater, RankService* service,
                 QWidget* parent = nullptr);
    ~UpdateDialog() override;

    // As 下载 does; `force` takes a world list much shorter than the one in use (仍然使用).
    void startDownload(bool force = false);

    // The texts, for the tests and for whoever reads the dialog out.
    QString statusText() const;
    QString detailText() const;
    bool downloading() const { return m_updater.state() != QProcess::NotRunning; }

signals:
    // The download ended: put in place (and, with a service, served), failed or cancelled.
    void finishedUpdate(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void connectButtons();
    void describe(const std::optional<ServedSet>& current);
    void describeDownload();
    void openSettings();
    void cancel();
    void holdBack();
    void readProgress();
    void showProgress(const UpdateProgress& p);
    void updaterFinished();
    void served(const ServedSet& set);
    void showResult(const QString& text, bool ok);
    void offerToTakeShortWorld();
    void setDetail(const QString& text);
    void showButtons(std::initializer_list<QPushButton*> shown);
    // As high as its texts at its width, in whatever state.
    void fit();

    QString m_updaterProgram;
    QPointer<RankService> m_service;
    CountryList m_countries;
    QProcess m_updater;
    QTimer m_reloadWait;
    bool m_cancelled = false;
    bool m_done = false;
    bool m_awaitingReload = false;
    QString m_failure;
    QStringList m_notes; // countries kept from the set in use or left out, in Chinese
    std::optional<std::pair<qint64, qint64>> m_shortWorld;

    QLabel* m_inUse = nullptr;
    QLabel* m_brings = nullptr;
    QLabel* m_route = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_status = nullptr;
    QPlainTextEdit* m_detail = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_later = nullptr;
    QPushButton* m_never = nullptr;
    QPushButton* m_settings = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_force = nullptr;
    QPushButton* m_keep = nullptr;
    QPushButton* m_showDetail = nullptr;
    QPushButton* m_close = nullptr;
};

// The reason in a user's words for what the updater says when it fails.
QString failureReason(const QString& updaterMessage);

// Which way the downloads go, in a user's words, from a "proxy URL FROM" progress line.
QString routeText(const QString& proxy, const QString& from);

// What a download brings, for these countries (in the service's order): the lists and their size.
QString bringsText(const QStringList& countries, const CountryList& names);
