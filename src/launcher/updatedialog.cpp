// SPDX-License-Identifier: GPL-3.0-or-later
#include "updatedialog.h"

#include "childlife.h"
#include "rankservice.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Waiting longer than this for the service to take the new set means it did not.
constexpr int reloadWaitMs = 60000;

QString dateText(const std::optional<QDate>& date)
{
    return date ? date->toString(Qt::ISODate) : QStringLiteral("日期不明");
}

// Counts in binary megabytes with one decimal: 1572864 bytes are shown as "1.5 MB".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1 << 20), 'f', 1) + QStringLiteral(" MB");
}

} // namespace

// The first fragment found in the message decides, so a narrow entry must stand above a broader
// one. "the server answered HTTP 404" contains both "HTTP 404" and "the server answered HTTP", and
// gets the not-found text because that entry comes first. In the same way a "cannot write" message
// that also says "no space left on device" is told as a full disk.
QString failureReason(const QString& message)
{
    const struct
    {
        const char* says;
        // Holds UTF-8 bytes, which is why the loop below reads it with fromUtf8 while the ASCII
        // fragments need only QLatin1String.
        const char* reason;
    } reasons[] = {
        {"another quorvane-rankd --update is running", "另一个下载正在进行，请等它结束后再试。"},
        {"no space left on device", "磁盘空间不足。"},
        {"cannot make", "无法写入数据文件夹。"},
        {"cannot write", "无法写入数据文件夹。"},
        {"not a usable list", "下载到的文件不是可用的排名列表。"},
        {"HTTP 404", "服务器上找不到排名列表。"},
        {" list for this month", "服务器上找不到排名列表。"},
        {"larger than", "下载的文件过大，已拒绝。"},
        {"the server answered HTTP", "下载服务器出错。"},
        {"resolve", "无法连接到下载服务器，请检查网络。"},
        {"connect", "无法连接到下载服务器，请检查网络。"},
        {"timed out", "下载超时，请检查网络。"},
        {"SSL", "无法与下载服务器建立安全连接。"},
        {"certificate", "无法与下载服务器建立安全连接。"},
    };
    for (const auto& r : reasons) {
        if (message.contains(QLatin1String(r.says), Qt::CaseInsensitive))
            return QString::fromUtf8(r.reason);
    }
    // An empty message ends here too, as when the updater stopped without a "failed" line.
    return QStringLiteral("下载未能完成。");
}

UpdateDialog::UpdateDialog(std::optional<ServedSet> current, QString updater, RankService* service,
                           QWidget* parent)
    : QDialog(parent), m_updaterProgram(std::move(updater)), m_service(service)
{
    setWindowTitle(QStringLiteral("更新排名数据"));
    // Closing only hides the dialog, so the object is still there to handle the updater's end
    // after closeEvent() has asked it to stop.
    setAttribute(Qt::WA_DeleteOnClose, false);
    buildLayout();
    describe(current);
    dieWithLauncher(m_updater);
    // The updater's own messages go where the launcher's go; its progress comes on standard output.
    m_updater.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_updater, &QProcess::readyReadStandardOutput, this, &UpdateDialog::readProgress);
    connect(&m_updater, &QProcess::finished, this, &UpdateDialog::updaterFinished);
    // QProcess emits no finished() for a program that could not be started, so that case is
    // reported here. After a crash finished() does follow, and updaterFinished() reports it;
    // handling other errors here would show two results.
    connect(&m_updater, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            showResult(QStringLiteral("无法启动下载程序：") + m_updater.errorString(), false);
    });
    m_reloadWait.setSingleShot(true);
    // Runs when the service has not answered the reload within reloadWaitMs. Lowering the flag
    // makes served() ignore a late answer, so one download reports one result.
    connect(&m_reloadWait, &QTimer::timeout, this, [this] {
        if (!m_awaitingReload)
            return;
        m_awaitingReload = false;
        showResult(QStringLiteral("新的排名数据已下载，但排名服务没有换用它；重新打开 Quorvane 后即可使用。"),
                   false);
    });
    if (m_service)
        connect(m_service, &RankService::statusChanged, this, &UpdateDialog::served);
}

UpdateDialog::~UpdateDialog()
{
    // The flag goes up before the wait because waitForFinished() can deliver the updater's last
    // output and its finished() signal from inside the call. The slots then take the cancelled
    // path and start no reload. The wait blocks for five seconds at most.
    if (downloading()) {
        m_cancelled = true;
        askToStop(m_updater);
        m_updater.waitForFinished(5000);
    }
}

// Creates the buttons for all states at once; later code only shows and hides them. download()
// swaps the first three for Cancel, and showResult() brings Close, and Download unless the run
// succeeded. Each widget has the dialog as parent and is deleted with it.
void UpdateDialog::buildLayout()
{
    m_inUse = new QLabel(this);
    m_inUse->setObjectName(QStringLiteral("inUse"));
    m_inUse->setWordWrap(true);
    m_brings = new QLabel(
        QStringLiteral("下载：Tranco 世界前一百万网站排名，以及 Chrome 用户体验报告（CrUX）中各国的网站排名"
                       "（默认 10 个国家），共约 55 MB。下载完成并检查无误后才替换现有数据。"),
        this);
    m_brings->setObjectName(QStringLiteral("brings"));
    m_brings->setWordWrap(true);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progress"));
    // Thousandths of the whole run: the files share 0 to 900, checking stands at 900, indexing at
    // 950, and updaterFinished() sets 1000 on success.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->hide();
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_download = new QPushButton(QStringLiteral("下载"), this);
    m_download->setObjectName(QStringLiteral("download"));
    m_later = new QPushButton(QStringLiteral("以后再说"), this);
    m_later->setObjectName(QStringLiteral("later"));
    m_never = new QPushButton(QStringLiteral("不再提示"), this);
    m_never->setObjectName(QStringLiteral("never"));
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->hide();
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->hide();
    m_download->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto* button : {m_download, m_later, m_never, m_cancel, m_close})
        buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_inUse);
    layout->addWidget(m_brings);
    layout->addWidget(m_bar);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    // Narrow, to stand beside the window on a 1280-pixel desktop; as high as its texts.
    setFixedWidth(260);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    connect(m_download, &QPushButton::clicked, this, &UpdateDialog::download);
    connect(m_later, &QPushButton::clicked, this, &QDialog::close);
    connect(m_never, &QPushButton::clicked, this, &UpdateDialog::holdBack);
    connect(m_cancel, &QPushButton::clicked, this, &UpdateDialog::cancel);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
}

void UpdateDialog::describe(const std::optional<ServedSet>& current)
{
    if (!current) {
        m_inUse->setText(QStringLiteral("下载最新的网站排名数据，供 Quorvane 以后的查询使用。"));
        return;
    }
    // An unknown age (-1) adds no words rather than a wrong number; 0 reads as today and 3 as
    // three days.
    const QString age = current->age > 0    ? QStringLiteral("，已有 %1 天").arg(current->age)
                        : current->age == 0 ? QStringLiteral("（今天）")
                                            : QString();
    if (current->lists == QLatin1String("bundled")) {
        m_inUse->setText(QStringLiteral("现在使用的是随软件附带的排名数据：只有前 500 个网站，数据日期 %1%2。"
                                        "多数网站查不到中国排名，会显示“暂无排行信息”。")
                             .arg(dateText(current->date), age));
    } else if (current->lists == QLatin1String("downloaded")) {
        // The comparison is strict: a set exactly staleAfterDays old does not get the warning yet.
        m_inUse->setText(QStringLiteral("现在使用的是下载的排名数据，数据日期 %1%2%3")
                             .arg(dateText(current->date), age,
                                  current->age > staleAfterDays ? QStringLiteral("，可能已经过时。")
                                                                : QStringLiteral("。")));
    } else {
        m_inUse->setText(QStringLiteral("现在使用的是启动时指定的排名列表。"));
    }
}

QString UpdateDialog::statusText() const
{
    return m_status->text();
}

void UpdateDialog::download()
{
    // These three describe one run. After a retry, updaterFinished() would otherwise judge the new
    // run by the flag or message of the one before.
    m_cancelled = false;
    m_done = false;
    m_failure.clear();
    m_download->hide();
    m_later->hide();
    m_never->hide();
    m_close->hide();
    m_cancel->show();
    m_bar->setValue(0);
    m_bar->show();
    m_status->setText(QStringLiteral("正在连接下载服务器…"));
    // Returns without waiting for the download; everything further arrives through the signals
    // connected in the constructor.
    m_updater.start(m_updaterProgram, {QStringLiteral("--update"), QStringLiteral("--progress=lines")});
}

void UpdateDialog::cancel()
{
    // closeEvent() calls this on each close, so finding nothing to stop is an ordinary case.
    if (!downloading())
        return;
    m_cancelled = true;
    // Prevents a second request while the updater is stopping; updaterFinished() enables the
    // button again for the next run.
    m_cancel->setEnabled(false);
    m_status->setText(QStringLiteral("正在取消…"));
    // The updater removes what it downloaded so far and exits.
    askToStop(m_updater);
}

void UpdateDialog::holdBack()
{
    holdOfferBack(QDate::currentDate());
    close();
}

void UpdateDialog::readProgress()
{
    // Takes complete lines only. A line that has arrived in part stays in the process's buffer
    // until a later call finds its end.
    while (m_updater.canReadLine()) {
        const auto p = parseProgressLine(m_updater.readLine());
        // After a cancel the lines are still read but dropped, so that they cannot overwrite the
        // "cancelling" text.
        if (!p || m_cancelled)
            continue;
        using Kind = UpdateProgress::Kind;
        switch (p->kind) {
        case Kind::file:
            // Files already finished, as a share of 900: at the start of file 3 of 10 the bar
            // stands at 900 * 2 / 10 = 180. A count of 0 must not reach the division.
            m_bar->setValue(p->count > 0 ? 900 * (p->index - 1) / p->count : 0);
            m_status->setText(
                QStringLiteral("正在下载第 %1 个文件（共 %2 个）…").arg(p->index).arg(p->count));
            break;
        case Kind::bytes: {
            // With an unknown total the part stays 0 and the bar waits at the file's start.
            // Otherwise file 3 of 10, half loaded, gives 900 * 2.5 / 10 = 225.
            const double part = p->total > 0 ? double(p->soFar) / double(p->total) : 0.0;
            if (p->count > 0)
                m_bar->setValue(int(900 * ((p->index - 1) + part) / p->count));
            m_status->setText(QStringLiteral("正在下载第 %1 个文件（共 %2 个）：%3%4")
                                  .arg(p->index)
                                  .arg(p->count)
                                  .arg(megabytes(p->soFar), p->total > 0
                                                                ? QStringLiteral(" / ") + megabytes(p->total)
                                                                : QString()));
            break;
        }
        case Kind::checking:
            m_bar->setValue(900);
            m_status->setText(QStringLiteral("正在检查下载的排名列表…"));
            break;
        case Kind::indexing:
            m_bar->setValue(950);
            m_status->setText(QStringLiteral("正在整理排名数据…"));
            break;
        // Only noted here: the result is not shown until the process has ended and its exit code
        // is known.
        case Kind::done:
            m_done = true;
            break;
        case Kind::failed:
            m_failure = p->text;
            break;
        }
    }
}

void UpdateDialog::updaterFinished()
{
    // Picks up lines still unread at exit; the "done" or "failed" line may be among them and
    // decides what follows.
    readProgress();
    m_cancel->hide();
    m_cancel->setEnabled(true);
    // Tested before the exit code, so that a run the user stopped is not shown as a failed
    // download.
    if (m_cancelled) {
        showResult(QStringLiteral("已取消下载，仍在使用原来的排名数据。"), false);
        return;
    }
    // All three must hold: a "done" line does not count if the updater then crashed or returned an
    // error code.
    const bool ok = m_done && m_updater.exitStatus() == QProcess::NormalExit && m_updater.exitCode() == 0;
    if (!ok) {
        QString text = QStringLiteral("下载失败，仍在使用原来的排名数据。") + failureReason(m_failure);
        // The updater's own words follow the translated reason, which matters most when
        // failureReason() had only its general sentence to give.
        if (!m_failure.isEmpty())
            text += QStringLiteral("\n") + m_failure;
        showResult(text, false);
        return;
    }
    m_bar->setValue(1000);
    // m_service is a QPointer, so it is also null here if the service object was deleted during
    // the download.
    if (!m_service || m_service->address().isEmpty()) {
        showResult(QStringLiteral("新的排名数据已下载，下次打开 Quorvane 时使用。"), true);
        return;
    }
    m_status->setText(QStringLiteral("已下载，正在换用新的排名数据…"));
    // Flag and timer are set before reload() is called, so that an answer given during the call is
    // already accepted by served().
    m_awaitingReload = true;
    m_reloadWait.start(reloadWaitMs);
    m_service->reload();
}

void UpdateDialog::served(const ServedSet& set)
{
    // A status change that no download of this dialog is waiting for must not be shown as its
    // result.
    if (!m_awaitingReload)
        return;
    m_awaitingReload = false;
    m_reloadWait.stop();
    describe(set);
    showResult(QStringLiteral("已更新：现在使用数据日期 %1 的 Tranco 世界排名和 CrUX 国家排名（%2），"
                              "下一次查询即用新数据。")
                   .arg(dateText(set.date), set.countries.join(QStringLiteral("、"))),
               true);
}

void UpdateDialog::showResult(const QString& text, bool ok)
{
    m_status->setText(text);
    // Resizing waits for the next pass of the event loop, after the visibility changes below. With
    // `this` as context the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] { adjustSize(); });
    m_bar->setVisible(ok);
    m_close->show();
    if (!ok)
        m_download->show();
    m_download->setText(QStringLiteral("重新下载"));
    // Comes last, so that a receiver finds the text and buttons in their final state.
    emit finishedUpdate(ok);
}

void UpdateDialog::closeEvent(QCloseEvent* event)
{
    cancel();
    QDialog::closeEvent(event);
}
