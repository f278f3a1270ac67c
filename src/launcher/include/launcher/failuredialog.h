// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "launcher/problemtext.h"
#include "launcher/servicelines.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Tells the user, in Chinese, a line the service said about a start gone wrong (not-serving,
// fallback, update-failed), with the service's own words behind 详细信息, and offers what fixes it:
// 使用附带数据, 打开设置文件 and 重试 when the service could not start; 重新下载 (and 仍然使用 for a
// refused short world list) when it serves but the data is not what it should be.
class FailureDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Choice
    {
        useBundled,   // start on the bundled lists, without the settings file
        openSettings, // the dialog stays, for 重试 once the file is mended
        retry,
        redownload,
        forceDownload, // take the refused short world list
        quit,          // 退出, or the dialog closed while the service could not start
        close,         // 关闭: the service serves; nothing to do now
    };

    explicit FailureDialog(const ServiceNotice& notice, QWidget* parent = nullptr);
    ~FailureDialog() override;

    bool startFailed() const { return m_startFailed; }
    const ServiceNotice& notice() const { return m_notice; }

signals:
    void chosen(FailureDialog::Choice choice);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* addChoice(const QString& text, const char* name, Choice choice);
    void fit();

    ServiceNotice m_notice;
    bool m_startFailed = false;
    bool m_chosen = false;
    QLabel* m_summary = nullptr;
    QLabel* m_advice = nullptr;
    QPushButton* m_showDetail = nullptr;
    QPlainTextEdit* m_detail = nullptr;
    QWidget* m_buttons = nullptr;
};
