// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/updatedialog.h"

#include "detailbox.h"
#include "dialogfit.h"
#include "launcher/childlife.h"
#include "launcher/rankdconf.h"
#include "launcher/rankservice.h"
#include "launcher/settingspage.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Waiting longer than this for the service to take the new set means it did not.
constexpr int reloadWaitMs = 60000;
// About what each list weighs packed: Tranco's top 1M, and a CrUX country list.
constexpr int worldMegabytes = 5;
constexpr int countryMegabytes = 5;

QString dateText(const std::optional<QDate>& date)
{
    return date ? date->toString(Qt::ISODate) : QStringLiteral("日期不明");
}

// Divides by 1 << 20, so 1572864 bytes read as "1.5 MB". The cast to double keeps the fraction
// that whole-number division would drop.
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1 << 20), 'f', 1) + QStringLiteral(" MB");
}

// 1,000,000
QString chineseNumber(qint64 n)
{
    return QLocale(QLocale::Chinese, QLocale::China).toString(n);
}

// The settings are read at each call rather than kept in the dialog, so the text and its size
// estimate follow what has been saved since.
QStringList downloadedCountries()
{
    const auto settings = readRankdSettings();
    return settings.countries.isEmpty() ? defaultCountries() : settings.countries;
}

} // namespace

// Looks for known phrases in the message, ignoring case, and returns the sentence paired with the
// first one found. A message that holds none of them, an empty one included, gets the general
// sentence at the end.
QString failureReason(const QString& message)
{
    // Order matters, since the first match wins: narrow phrases stand before the wide ones they
    // overlap. "HTTP 404" must precede "the server answered HTTP", and "proxy" must precede
    // "resolve" and "connect", so that "Could not resolve proxy" is blamed on the proxy and not on
    // the network.
    const struct
    {
        const char* says;
        const char* reason;
    } reasons[] = {
        {"another quorvane-rankd --update is running", "另一个下载正在进行，请等它结束后再试。"},
        {"rankd.conf", "设置文件有误，请在“设置”中改正。"},
        {"no space left on device", "磁盘空间不足。"},
        {"cannot make", "无法写入数据文件夹。"},
        {"cannot write", "无法写入数据文件夹。"},
        {"under half of the", "新下载的世界排名比现在使用的少一半以上，可能下载不完整。"},
        {"not a usable list", "下载到的文件不是可用的排名列表。"},
        {"HTTP 404", "服务器上找不到排名列表。"},
        {" list for this month", "服务器上找不到排名列表。"},
        {"larger than", "下载的文件过大，已拒绝。"},
        {"the server answered HTTP", "下载服务器出错。"},
        {"(through the proxy", "无法通过代理连接下载服务器，请检查代理设置。"},
        {"proxy", "无法通过代理连接下载服务器，请检查代理设置。"},
        {"resolve", "无法连接到下载服务器，请检查网络。"},
        {"connect", "无法连接到下载服务器，请检查网络。"},
        {"timed out", "下载超时，请检查网络。"},
        {"time limit", "下载超时，请检查网络。"},
        {"SSL", "无法与下载服务器建立安全连接。"},
        {"certificate", "无法与下载服务器建立安全连接。"},
    };
    for (const auto& r : reasons) {
        if (message.contains(QLatin1String(r.says), Qt::CaseInsensitive))
            return QString::fromUtf8(r.reason);
    }
    return QStringLiteral("下载未能完成。");
}

// `proxy` is tested first, so with "none" the value of `from` does not matter. A `from` that is
// neither "setting" nor starts with "environment " is told as the system's proxy.
QString routeText(const QString& proxy, const QString& from)
{
    if (proxy == QLatin1String("none"))
        return QStringLiteral("直接连接下载服务器，不经过代理。");
    if (from == QLatin1String("setting"))
        return QStringLiteral("通过代理 %1 下载（设置中的代理）。").arg(proxy);
    // mid(12) drops "environment " with its space, so "environment https_proxy" leaves
    // "https_proxy". Both values go into one arg() call, so a percent sign in the proxy's address
    // is not taken for a place marker.
    if (from.startsWith(QLatin1String("environment ")))
        return QStringLiteral("通过代理 %1 下载（环境变量 %2）。").arg(proxy, from.mid(12));
    return QStringLiteral("通过代理 %1 下载（系统的代理设置）。").arg(proxy);
}

// Names at most three countries and gives the full count only when there are more. With five, the
// text names the first three, adds "等 5 个国家", and estimates 5 + 5 * 5 = 30 MB.
QString bringsText(const QStringList& countries, const CountryList& names)
{
    QStringList shown;
    for (const auto& code : countries.mid(0, 3))
        shown << names.name(code);
    const QString which =
        countries.size() > 3
            ? QStringLiteral("%1等 %2 个国家").arg(shown.join(QStringLiteral("、"))).arg(countries.size())
            : shown.join(QStringLiteral("、"));
    return QStringLiteral(
               "下载：Tranco 世界前一百万网站排名，以及 Chrome 用户体验报告（CrUX）中%1的网站排名，"
               "共约 %2 MB。下载完成并检查无误后才替换现有数据。")
        .arg(which)
        .arg(worldMegabytes + countryMegabytes * countries.size());
}

// The widgets are built first because the describe calls write into their labels; fit() comes
// last, when the texts it has to make room for are set. No download starts here: that takes a
// button or a call to startDownload().
UpdateDialog::UpdateDialog(std::optional<ServedSet> current, QString updater, RankService* service,
                           QWidget* parent)
    : QDialog(parent), m_updaterProgram(std::move(updater)), m_service(service),
      m_countries(CountryList::installed())
{
    setWindowTitle(QStringLiteral("更新排名数据"));
    // Closing only hides the dialog. WindowSession holds it in a unique_ptr, so deleting itself on
    // close would free it twice.
    setAttribute(Qt::WA_DeleteOnClose, false);
    buildLayout();
    connectButtons();
    describe(current);
    describeDownload();
    dieWithLauncher(m_updater);
    // The updater's own messages go where the launcher's go; its progress comes on standard output.
    m_updater.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_updater, &QProcess::readyReadStandardOutput, this, &UpdateDialog::readProgress);
    connect(&m_updater, &QProcess::finished, this, &UpdateDialog::updaterFinished);
    // A process that failed to start never emits finished(), so updaterFinished() would not run
    // and the attempt has to be ended here. Other errors are left to the normal ending.
    connect(&m_updater, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        // Must precede showResult(), which shows the details button only if the detail box already
        // holds text.
        setDetail(m_updaterProgram + QStringLiteral(": ") + m_updater.errorString());
        showResult(QStringLiteral("无法启动下载程序。"), false);
    });
    m_reloadWait.setSingleShot(true);
    connect(&m_reloadWait, &QTimer::timeout, this, [this] {
        // served() and this timeout both clear the flag, so whichever comes first reports the
        // result and the other does nothing.
        if (!m_awaitingReload)
            return;
        m_awaitingReload = false;
        showResult(QStringLiteral("新的排名数据已下载，但排名服务没有换用它；重新打开 Quorvane 后即可使用。"),
                   false);
    });
    // The service may announce a set at other times too; served() ignores those that come while no
    // reload is awaited.
    if (m_service)
        connect(m_service, &RankService::statusChanged, this, &UpdateDialog::served);
    fit();
}

UpdateDialog::~UpdateDialog()
{
    if (downloading()) {
        // Set before waiting, because waitForFinished() can deliver finished() and so run
        // updaterFinished(), which would otherwise take the stopped download for a failure and
        // record it. An updater still running after five seconds is killed when m_updater is
        // destroyed.
        m_cancelled = true;
        askToStop(m_updater);
        m_updater.waitForFinished(5000);
    }
}

void UpdateDialog::buildLayout()
{
    const auto label = [this](const char* name) {
        auto* made = new QLabel(this);
        made->setObjectName(QString::fromLatin1(name));
        made->setWordWrap(true);
        return made;
    };
    m_inUse = label("inUse");
    m_brings = label("brings");
    m_route = label("route");
    m_route->hide();
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progress"));
    // Thousandths of the whole job: downloading fills 0 to 900, checking stands at 900, indexing
    // at 950, and 1000 means the new set is in place.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->hide();
    m_status = label("status");
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detail = makeDetailBox(this);

    const auto button = [this](const QString& text, const char* name) {
        auto* made = new QPushButton(text, this);
        made->setObjectName(QString::fromLatin1(name));
        return made;
    };
    m_download = button(QStringLiteral("下载"), "download");
    m_later = button(QStringLiteral("以后再说"), "later");
    m_never = button(QStringLiteral("不再提示"), "never");
    m_settings = button(QStringLiteral("设置…"), "settings");
    m_cancel = button(QStringLiteral("取消"), "cancel");
    m_force = button(QStringLiteral("仍然使用"), "force");
    m_keep = button(QStringLiteral("取消"), "keep");
    m_showDetail = button(QStringLiteral("详细信息"), "showDetail");
    m_showDetail->setCheckable(true);
    m_close = button(QStringLiteral("关闭"), "close");
    m_download->setDefault(true);

    // Two rows: the dialog is narrow, and Chinese buttons take their room.
    auto* first = new QHBoxLayout;
    first->addStretch();
    // All the buttons have a fixed place in the rows; showButtons() picks those to be seen, and
    // hidden ones take no room.
    for (auto* b : {m_download, m_force, m_keep, m_cancel, m_later, m_never})
        first->addWidget(b);
    auto* second = new QHBoxLayout;
    second->addWidget(m_showDetail);
    second->addWidget(m_settings);
    second->addStretch();
    second->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_inUse);
    layout->addWidget(m_brings);
    layout->addWidget(m_route);
    layout->addWidget(m_bar);
    layout->addWidget(m_status);
    layout->addWidget(m_detail);
    layout->addLayout(first);
    layout->addLayout(second);
    showButtons({m_download, m_later, m_never, m_settings});
}

void UpdateDialog::connectButtons()
{
    connect(m_download, &QPushButton::clicked, this, [this] { startDownload(false); });
    connect(m_force, &QPushButton::clicked, this, [this] { startDownload(true); });
    connect(m_later, &QPushButton::clicked, this, &QDialog::close);
    connect(m_keep, &QPushButton::clicked, this,
            [this] { showResult(QStringLiteral("没有换用新下载的列表，仍在使用原来的排名数据。"), false); });
    connect(m_never, &QPushButton::clicked, this, &UpdateDialog::holdBack);
    connect(m_settings, &QPushButton::clicked, this, &UpdateDialog::openSettings);
    connect(m_cancel, &QPushButton::clicked, this, &UpdateDialog::cancel);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    // Also runs when setDetail() unchecks the button, which is how emptying the text folds the box
    // away.
    connect(m_showDetail, &QPushButton::toggled, this, [this](bool on) {
        m_detail->setVisible(on);
        fit();
    });
}

// Every button not listed is hidden, so callers name the full set they want. The details button is
// not theirs to choose: it follows the detail text, which must therefore be set before this call.
void UpdateDialog::showButtons(std::initializer_list<QPushButton*> shown)
{
    for (auto* b : {m_download, m_force, m_keep, m_cancel, m_later, m_never, m_settings, m_close})
        b->setVisible(std::find(shown.begin(), shown.end(), b) != shown.end());
    m_showDetail->setVisible(!m_detail->toPlainText().isEmpty());
}

// To be called after texts or visible widgets change, so that the height follows them. An empty
// status line is hidden so as to leave no gap.
void UpdateDialog::fit()
{
    m_status->setVisible(!m_status->text().isEmpty());
    // Narrow, to stand beside the window on a 1280-pixel desktop.
    fitToWidth(*this, 260);
}

void UpdateDialog::describe(const std::optional<ServedSet>& current)
{
    if (!current) {
        m_inUse->setText(QStringLiteral("下载最新的网站排名数据，供 Quorvane 以后的查询使用。"));
        return;
    }
    // An age of 3 adds "，已有 3 天", 0 adds "（今天）", and a negative one adds nothing.
    const QString age = current->age > 0    ? QStringLiteral("，已有 %1 天").arg(current->age)
                        : current->age == 0 ? QStringLiteral("（今天）")
                                            : QString();
    if (current->lists == QLatin1String("bundled")) {
        m_inUse->setText(QStringLiteral("现在使用的是随软件附带的排名数据：只有前 500 个网站，数据日期 %1%2。"
                                        "多数网站查不到中国排名，会显示“暂无排行信息”。")
                             .arg(dateText(current->date), age));
    } else if (current->lists == QLatin1String("downloaded")) {
        // The warning needs an age above staleAfterDays; a set exactly that old is still described
        // without it.
        m_inUse->setText(QStringLiteral("现在使用的是下载的排名数据，数据日期 %1%2%3")
                             .arg(dateText(current->date), age,
                                  current->age > staleAfterDays ? QStringLiteral("，可能已经过时。")
                                                                : QStringLiteral("。")));
    } else {
        m_inUse->setText(QStringLiteral("现在使用的是启动时指定的排名列表。"));
    }
}

void UpdateDialog::describeDownload()
{
    m_brings->setText(bringsText(downloadedCountries(), m_countries));
}

// open() returns at once, so what follows saving hangs on the signal. The page frees itself when
// closed, or goes with this dialog, its parent, if that is destroyed first.
void UpdateDialog::openSettings()
{
    auto* page = new SettingsPage(m_countries, this);
    page->setAttribute(Qt::WA_DeleteOnClose);
    connect(page, &SettingsPage::saved, this, [this] {
        describeDownload();
        fit();
    });
    page->open();
}

QString UpdateDialog::statusText() const
{
    return m_status->text();
}

QString UpdateDialog::detailText() const
{
    return m_detail->toPlainText();
}

// Unchecking the button emits toggled(), whose handler hides the box and refits the dialog.
void UpdateDialog::setDetail(const QString& text)
{
    m_detail->setPlainText(text);
    if (text.isEmpty())
        m_showDetail->setChecked(false);
}

// Clears all that the last attempt left, since updaterFinished() judges by these flags and texts:
// a leftover m_done would turn a failure into a success. The one QProcess runs one updater at a
// time, hence the early return.
void UpdateDialog::startDownload(bool force)
{
    if (downloading())
        return;
    m_cancelled = false;
    m_done = false;
    m_failure.clear();
    m_notes.clear();
    m_shortWorld.reset();
    // Emptied before showButtons() so that the details button of an earlier failure disappears.
    setDetail({});
    describeDownload();
    showButtons({m_cancel});
    m_cancel->setEnabled(true);
    m_bar->setValue(0);
    m_bar->show();
    m_status->setText(QStringLiteral("正在连接下载服务器…"));
    QStringList args{QStringLiteral("--update"), QStringLiteral("--progress=lines")};
    if (force)
        args << QStringLiteral("--force");
    // The outcome arrives later through the signals connected in the constructor.
    m_updater.start(m_updaterProgram, args);
    fit();
}

// Only asks the updater to stop; updaterFinished() reports the result once it has ended. The flag
// is set before asking, so that ending is recognised as a cancel.
void UpdateDialog::cancel()
{
    if (!downloading())
        return;
    m_cancelled = true;
    m_cancel->setEnabled(false);
    m_status->setText(QStringLiteral("正在取消…"));
    fit();
    // The updater removes what it downloaded so far and exits.
    askToStop(m_updater);
}

void UpdateDialog::holdBack()
{
    holdOfferBack(QDate::currentDate());
    close();
}

// Takes whole lines only: a line that has come in part stays in the process's buffer until the
// rest arrives. The dialog is refitted once per batch.
void UpdateDialog::readProgress()
{
    while (m_updater.canReadLine()) {
        const auto p = parseProgressLine(m_updater.readLine());
        // Past the swap a cancel comes too late: the new set is in place, and is to be served.
        if (p && p->kind == UpdateProgress::Kind::done)
            m_done = true;
        // After a cancel, late progress must not overwrite the "正在取消…" text.
        if (p && !m_cancelled)
            showProgress(*p);
    }
    fit();
}

void UpdateDialog::showProgress(const UpdateProgress& p)
{
    using Kind = UpdateProgress::Kind;
    switch (p.kind) {
    case Kind::file:
        // Files before this one count as complete: the second of three starts at 900 * 1 / 3 =
        // 300.
        m_bar->setValue(p.count > 0 ? 900 * (p.index - 1) / p.count : 0);
        m_status->setText(QStringLiteral("正在下载第 %1 个文件（共 %2 个）…").arg(p.index).arg(p.count));
        break;
    case Kind::bytes: {
        // Half way through the second of three files the bar stands at 900 * 1.5 / 3 = 450. With
        // no total known the part is 0, so the bar waits at the file's start and only the amount
        // in the text grows.
        const double part = p.total > 0 ? double(p.soFar) / double(p.total) : 0.0;
        if (p.count > 0)
            m_bar->setValue(int(900 * ((p.index - 1) + part) / p.count));
        m_status->setText(QStringLiteral("正在下载第 %1 个文件（共 %2 个）：%3%4")
                              .arg(p.index)
                              .arg(p.count)
                              .arg(megabytes(p.soFar),
                                   p.total > 0 ? QStringLiteral(" / ") + megabytes(p.total) : QString()));
        break;
    }
    case Kind::proxy:
        m_route->setText(routeText(p.text, p.from));
        m_route->show();
        break;
    case Kind::kept:
        // Kept aside because the status line is rewritten by later progress; showResult() adds
        // these notes under the final text.
        m_notes << QStringLiteral("下载源没有发布%1的新排名，继续使用 %2 的%1列表。")
                       .arg(m_countries.name(p.text), p.from);
        break;
    case Kind::leftOut:
        m_notes << QStringLiteral("下载源没有发布%1的排名，这次没有%1的列表。").arg(m_countries.name(p.text));
        break;
    case Kind::checking:
        m_bar->setValue(900);
        m_status->setText(QStringLiteral("正在检查下载的排名列表…"));
        break;
    case Kind::indexing:
        m_bar->setValue(950);
        m_status->setText(QStringLiteral("正在整理排名数据…"));
        break;
    case Kind::shortWorld:
        // The first number is the new list's size and the second that of the list in use. Having
        // them makes updaterFinished() offer a choice in place of a plain failure.
        m_shortWorld = std::make_pair(p.soFar, p.total);
        break;
    case Kind::done:
        m_done = true;
        break;
    case Kind::failed:
        // Not shown yet: updaterFinished() puts it in the detail box and picks the user's sentence
        // from it.
        m_failure = p.text;
        break;
    }
}

void UpdateDialog::updaterFinished()
{
    // Takes in lines still unread when the process ended, since a last "done" or "failed" among
    // them decides which branch below is taken.
    readProgress();
    // Once the updater says done, the new set is in place, however the updater then ended.
    if (m_cancelled && !m_done) {
        showResult(QStringLiteral("已取消下载，仍在使用原来的排名数据。"), false);
        return;
    }
    if (!m_done) {
        // Seen here, so not told again at the next start.
        rememberUpdateFailureSeen();
        setDetail(m_failure);
        if (m_shortWorld) {
            offerToTakeShortWorld();
            return;
        }
        showResult(QStringLiteral("下载失败，仍在使用原来的排名数据。") + failureReason(m_failure), false);
        return;
    }
    m_bar->setValue(1000);
    // With no service running, or none that has an address, no answer to a reload would come, so
    // the result is given at once.
    if (!m_service || m_service->address().isEmpty()) {
        showResult(QStringLiteral(
                       "新的排名数据已下载。已打开的 Quorvane 窗口会自动换用新数据，以后打开时也使用它。"),
                   true);
        return;
    }
    m_status->setText(QStringLiteral("已下载，正在换用新的排名数据…"));
    fit();
    // Flag and timer are set before reload(), so that an answer is accepted however soon it comes.
    m_awaitingReload = true;
    m_reloadWait.start(reloadWaitMs);
    m_service->reload();
}

// Ends the attempt without showResult(), as the user must choose between other buttons: one starts
// again with --force, the other keeps the present set. m_shortWorld must hold a value here.
void UpdateDialog::offerToTakeShortWorld()
{
    m_bar->hide();
    m_status->setText(QStringLiteral("新下载的世界排名只有 %1 个网站，不到现在使用的 %2 个的一半，"
                                     "可能下载不完整，所以还没有换用。确认没有问题可以仍然使用它。")
                          .arg(chineseNumber(m_shortWorld->first), chineseNumber(m_shortWorld->second)));
    showButtons({m_force, m_keep});
    fit();
    emit finishedUpdate(false);
}

// Completes the update once the service reports a set after the reload. The set's `lists` tells
// whether the downloaded data is what is now being served.
void UpdateDialog::served(const ServedSet& set)
{
    if (!m_awaitingReload)
        return;
    m_awaitingReload = false;
    m_reloadWait.stop();
    describe(set);
    if (set.lists != QLatin1String("downloaded")) {
        // Started on the bundled lists by choice (使用附带数据), or on lists named: kept so.
        showResult(QStringLiteral(
                       "新的排名数据已下载。这次启动使用的不是下载的数据，下次打开 Quorvane 时使用新数据。"),
                   true);
        return;
    }
    showResult(QStringLiteral("已更新：现在使用数据日期 %1 的 Tranco 世界排名和 CrUX 国家排名（%2），"
                              "下一次查询即用新数据。")
                   .arg(dateText(set.date), set.countries.join(QStringLiteral("、"))),
               true);
}

// The bar stays, full, only after a success; otherwise it is hidden and downloading again is
// offered. The signal goes out last, when texts and buttons are in their final state.
void UpdateDialog::showResult(const QString& text, bool ok)
{
    m_status->setText(m_notes.isEmpty() ? text : text + QLatin1Char('\n') + m_notes.join(QLatin1Char('\n')));
    m_bar->setVisible(ok);
    m_download->setText(QStringLiteral("重新下载"));
    if (ok)
        showButtons({m_close, m_settings});
    else
        showButtons({m_download, m_close, m_settings});
    fit();
    emit finishedUpdate(ok);
}

void UpdateDialog::closeEvent(QCloseEvent* event)
{
    // Does nothing when no download runs. Otherwise the dialog closes without waiting, and
    // updaterFinished() still runs later on the hidden dialog.
    cancel();
    QDialog::closeEvent(event);
}
