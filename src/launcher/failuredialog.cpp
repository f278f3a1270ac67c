// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/failuredialog.h"

#include "detailbox.h"
#include "dialogfit.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Turns one service notice into a dialog with a summary, advice, details on demand and a row of
// choices. The notice's word sets m_startFailed, which decides the buttons, the width and what a
// close from the title bar means. A click or such a close is reported through chosen(); m_chosen
// keeps a click that closes the dialog from being reported again by closeEvent(). fit() runs after
// each change of what is shown.
FailureDialog::FailureDialog(const ServiceNotice& notice, QWidget* parent)
    : QDialog(parent), m_notice(notice), m_startFailed(notice.word == QLatin1String("not-serving"))
{
    const auto text = describeProblem(notice);
    setWindowTitle(text.title);
    setObjectName(QStringLiteral("failure"));
    m_summary = new QLabel(text.summary, this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_advice = new QLabel(text.advice, this);
    m_advice->setObjectName(QStringLiteral("advice"));
    for (auto* label : {m_summary, m_advice}) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    m_detail = makeDetailBox(this, text.detail);
    m_showDetail = new QPushButton(QStringLiteral("详细信息"), this);
    m_showDetail->setObjectName(QStringLiteral("showDetail"));
    m_showDetail->setCheckable(true);
    m_showDetail->setEnabled(!text.detail.isEmpty());
    connect(m_showDetail, &QPushButton::toggled, this, [this](bool on) {
        m_detail->setVisible(on);
        fit();
    });

    m_buttons = new QWidget(this);
    // The row must exist before the first addChoice(), which adds its button through
    // m_buttons->layout().
    auto* row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    // A failed start with reason "settings" gets all four buttons, "lists" loses the settings file
    // one, and any other reason leaves retry and quit.
    if (m_startFailed) {
        if (notice.reason == QLatin1String("settings"))
            addChoice(QStringLiteral("打开设置文件"), "openSettings", Choice::openSettings);
        if (notice.reason == QLatin1String("settings") || notice.reason == QLatin1String("lists"))
            addChoice(QStringLiteral("使用附带数据"), "useBundled", Choice::useBundled)->setDefault(true);
        addChoice(QStringLiteral("重试"), "retry", Choice::retry);
        addChoice(QStringLiteral("退出"), "quit", Choice::quit);
    } else {
        if (notice.world >= 0 && notice.inUse >= 0)
            addChoice(QStringLiteral("仍然使用"), "forceDownload", Choice::forceDownload);
        addChoice(QStringLiteral("重新下载"), "redownload", Choice::redownload)->setDefault(true);
        addChoice(QStringLiteral("关闭"), "close", Choice::close);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_advice);
    layout->addWidget(m_detail);
    layout->addWidget(m_buttons);
    auto* more = new QHBoxLayout;
    more->addWidget(m_showDetail);
    more->addStretch();
    layout->addLayout(more);
    fit();
}

void FailureDialog::fit()
{
    // Alone on the desktop, as wide as a short paragraph reads well; beside the window, as narrow
    // as the offer of data that it stands in for.
    fitToWidth(*this, m_startFailed ? 420 : 260);
}

FailureDialog::~FailureDialog() = default;

// Buttons appear in the order of the calls. The button is returned so that the caller can make it
// the default.
QPushButton* FailureDialog::addChoice(const QString& text, const char* name, Choice choice)
{
    auto* button = new QPushButton(text, m_buttons);
    button->setObjectName(QString::fromLatin1(name));
    m_buttons->layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, choice] {
        // Set before close(), whose closeEvent() would otherwise emit a second choice. Opening the
        // settings leaves it false: the dialog stays, and closing it later still counts as
        // quitting.
        m_chosen = choice != Choice::openSettings;
        emit chosen(choice);
        if (choice != Choice::openSettings)
            close();
    });
    return button;
}

void FailureDialog::closeEvent(QCloseEvent* event)
{
    // Closed from its title bar: as 退出 while nothing serves, as 关闭 while the service does.
    if (!m_chosen) {
        m_chosen = true;
        emit chosen(m_startFailed ? Choice::quit : Choice::close);
    }
    QDialog::closeEvent(event);
}
