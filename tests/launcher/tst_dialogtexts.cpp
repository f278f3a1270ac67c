// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's dialogs in every state they show, at 1x and (run with --scale 2) 2x: every
// label as high as its text needs at its width and every button as wide as its text, inside the
// dialog. The updater is a stand-in script that prints the progress lines of a state and waits,
// or ends as the state's updater would. With QUORVANE_SHOTS=DIR each state is saved as a picture.
#include "launcher/failuredialog.h"
#include "launcher/rankservice.h"
#include "launcher/updatedialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

// A stand-in for quorvane-rankd --update --progress=lines: prints `lines`, then ends with `exit`
// or, when it is negative, waits until it is stopped.
QString writeUpdater(const QTemporaryDir& dir, const QString& name, const QString& lines, int exit)
{
    const QString path = dir.filePath(name + ".sh");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QString script =
        QStringLiteral("#!/bin/sh\nprintf '%s' '") + QString(lines).replace('\'', "'\\''") + "'\n";
    script += exit < 0 ? QStringLiteral("exec sleep 600\n") : QStringLiteral("exit %1\n").arg(exit);
    file.write(script.toUtf8());
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// A stand-in service that listens nowhere but says it does, and answers SIGHUP with a new set.
QString writeService(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("service.sh");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/bash\n"
               "trap 'echo \"serving lists=downloaded date=2026-12-31 age=3 world=1000000 "
               "countries=BR,CN,DE,FR,GB,IN,JP,KR,RU,US preferred=CN\"' HUP\n"
               "echo 'listening on 127.0.0.1:9'\n"
               "echo 'serving lists=bundled date=2025-08-13 age=509 world=500 countries=CN preferred=CN'\n"
               "while :; do sleep 0.05; done\n");
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Every label's text has the room it needs; every button's too; all of them inside the dialog.
QString cutTexts(QWidget& dialog)
{
    QStringList cut;
    const QRect inside = dialog.rect();
    for (auto* label : dialog.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&dialog) || label->text().isEmpty())
            continue;
        const int needed =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        if (label->height() < needed)
            cut << QStringLiteral("%1: %2 px high, its text needs %3")
                       .arg(label->objectName())
                       .arg(label->height())
                       .arg(needed);
        if (!label->wordWrap() && label->width() < label->sizeHint().width())
            cut << QStringLiteral("%1: %2 px wide, its text needs %3")
                       .arg(label->objectName())
                       .arg(label->width())
                       .arg(label->sizeHint().width());
        if (!inside.contains(QRect(label->mapTo(&dialog, QPoint(0, 0)), label->size())))
            cut << label->objectName() + QStringLiteral(": outside the dialog");
    }
    for (auto* button : dialog.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&dialog))
            continue;
        if (button->width() < button->minimumSizeHint().width() ||
            button->height() < button->minimumSizeHint().height())
            cut << button->objectName() + QStringLiteral(": smaller than its text");
        if (!inside.contains(QRect(button->mapTo(&dialog, QPoint(0, 0)), button->size())))
            cut << button->objectName() + QStringLiteral(": outside the dialog");
    }
    return cut.join('\n');
}

void saveShot(QWidget& dialog, const QString& name)
{
    const QByteArray dir = qgetenv("QUORVANE_SHOTS");
    if (dir.isEmpty())
        return;
    const auto scale = QString::number(dialog.devicePixelRatioF(), 'g', 2);
    dialog.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + "-" + scale + "x.png"));
}

ServedSet bundled()
{
    ServedSet set;
    set.lists = "bundled";
    set.date = QDate(2025, 8, 13);
    set.age = 509;
    set.world = 500;
    return set;
}

QPushButton* button(QWidget& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

class TestDialogTexts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void downloadDialog_data();
    void downloadDialog();
    void afterReload();
    void failureDialog_data();
    void failureDialog();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void TestDialogTexts::init()
{
    dir = std::make_unique<QTemporaryDir>();
    // Settings of ten countries, as the texts are to follow them.
    qputenv("XDG_CONFIG_HOME", dir->filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", dir->filePath("data").toUtf8());
    QDir().mkpath(dir->filePath("config/quorvane"));
    QFile conf(dir->filePath("config/quorvane/rankd.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("countries = CN,US,JP,DE,HK,TW,KR,SG,GB,FR\nproxy = http://127.0.0.1:7890\n");
}

void TestDialogTexts::downloadDialog_data()
{
    QTest::addColumn<QString>("lines");  // the updater prints, before it waits or ends
    QTest::addColumn<int>("exit");       // its exit code; -1: it waits
    QTest::addColumn<QString>("click");  // a button clicked once the dialog shows the state
    QTest::addColumn<QString>("status"); // the start of the status text in that state

    const QString downloading =
        "proxy http://127.0.0.1:7890 setting\n"
        "file 4 11 https://cdn.jsdelivr.net/gh/zakird/crux-top-lists@main/data/country/jp/"
        "202612.csv.gz\nbytes 4 11 3145728 5242880\n";
    QTest::newRow("offer") << "" << -2 << ""
                           << "";
    QTest::newRow("connecting") << "" << -1 << "download"
                                << "正在连接下载服务器";
    QTest::newRow("downloading") << downloading << -1 << "download"
                                 << "正在下载第 4 个文件（共 11 个）：3.0 MB / 5.0 MB";
    QTest::newRow("checking") << downloading + "checking\n"
                              << -1 << "download"
                              << "正在检查下载的排名列表";
    QTest::newRow("indexing") << downloading + "checking\nindexing\n"
                              << -1 << "download"
                              << "正在整理排名数据";
    QTest::newRow("cancelling") << downloading << -1 << "download,cancel"
                                << "正在取消";
    QTest::newRow("done, countries kept and left out")
        << downloading + "kept HK 2026-10\nleft-out TW\nchecking\nindexing\ndone /x/lists\n"
        << 0 << "download"
        << "新的排名数据已下载。";
    QTest::newRow("failed") << downloading +
                                   "failed https://raw.githubusercontent.com/zakird/crux-top-lists/main/"
                                   "data/country/jp/202612.csv.gz: Could not resolve host: "
                                   "raw.githubusercontent.com (through the proxy http://127.0.0.1:7890)\n"
                            << 1 << "download"
                            << "下载失败，仍在使用原来的排名数据。无法通过代理连接下载服务器";
    QTest::newRow("failed, detail shown")
        << downloading + "failed https://tranco-list.eu/top-1m.csv.zip: the server answered HTTP 503\n"
        << 1 << "download,showDetail"
        << "下载失败，仍在使用原来的排名数据。下载服务器出错。";
    QTest::newRow("short world list refused")
        << downloading +
               "checking\nshort-world 1000 1000000\nfailed https://tranco-list.eu/top-1m.csv.zip: refused: "
               "the new world list has 1000 domains, under half of the 1000000 of the one in use; --force "
               "takes it all the same\n"
        << 1 << "download"
        << "新下载的世界排名只有 1,000 个网站，不到现在使用的 1,000,000 个的一半";
    QTest::newRow("short world list, kept the old") << "short-world 1000 1000000\nfailed x: refused\n"
                                                    << 1 << "download,keep"
                                                    << "没有换用新下载的列表";
}

// Each state of the download dialog at its fixed width: no text cut, the state's buttons alone.
void TestDialogTexts::downloadDialog()
{
    QFETCH(QString, lines);
    QFETCH(int, exit);
    QFETCH(QString, click);
    QFETCH(QString, status);
    const QString updater = writeUpdater(*dir, QTest::currentDataTag(), lines, exit);
    UpdateDialog dialog(bundled(), updater, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy ended(&dialog, &UpdateDialog::finishedUpdate);
    for (const auto& name : click.split(',', Qt::SkipEmptyParts)) {
        if (name == "download") {
            QTest::mouseClick(button(dialog, "download"), Qt::LeftButton);
            if (exit >= 0)
                QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 10000);
            else if (!lines.isEmpty())
                QTRY_VERIFY(dialog.statusText().startsWith(status) || dialog.statusText().startsWith("正在"));
        } else {
            QTRY_VERIFY(button(dialog, name.toLatin1())->isVisible());
            QTest::mouseClick(button(dialog, name.toLatin1()), Qt::LeftButton);
        }
    }
    QTRY_VERIFY2(status.isEmpty() || dialog.statusText().startsWith(status), qPrintable(dialog.statusText()));
    // No English in the Chinese text: the updater's words are behind 详细信息.
    QVERIFY2(!dialog.statusText().contains("http") && !dialog.statusText().contains("refused"),
             qPrintable(dialog.statusText()));
    QVERIFY2(dialog.findChild<QLabel*>("brings")->text().contains("中国、美国、日本等 10 个国家"),
             qPrintable(dialog.findChild<QLabel*>("brings")->text()));
    if (lines.startsWith("proxy ") && !click.contains("cancel"))
        QCOMPARE(dialog.findChild<QLabel*>("route")->text(),
                 QStringLiteral("通过代理 http://127.0.0.1:7890 下载（设置中的代理）。"));
    if (QByteArray(QTest::currentDataTag()).startsWith("short world list refused")) {
        QVERIFY(button(dialog, "force")->isVisible() && button(dialog, "keep")->isVisible());
        QVERIFY(!button(dialog, "download")->isVisible());
    }
    if (QByteArray(QTest::currentDataTag()).startsWith("done"))
        QVERIFY2(dialog.statusText().contains("下载源没有发布香港的新排名，继续使用 2026-10 的香港列表。") &&
                     dialog.statusText().contains("下载源没有发布台湾的排名，这次没有台湾的列表。"),
                 qPrintable(dialog.statusText()));
    const QString cut = cutTexts(dialog);
    saveShot(dialog, QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').replace(',', ""));
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

// The longest text of all: the set taken by the running service, its countries listed.
void TestDialogTexts::afterReload()
{
    RankService service(writeService(*dir), {});
    QSignalSpy status(&service, &RankService::statusChanged);
    service.start();
    QTRY_VERIFY(!status.isEmpty());
    UpdateDialog dialog(bundled(), writeUpdater(*dir, "done", "done /x/lists\n", 0), &service);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy ended(&dialog, &UpdateDialog::finishedUpdate);
    QTest::mouseClick(button(dialog, "download"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 10000);
    QVERIFY2(ended.first().at(0).toBool(), qPrintable(dialog.statusText()));
    QVERIFY(dialog.statusText().startsWith("已更新：现在使用数据日期 2026-12-31 的 Tranco 世界排名"));
    const QString cut = cutTexts(dialog);
    saveShot(dialog, "updated");
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

void TestDialogTexts::failureDialog_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<qint64>("world");
    QTest::addColumn<bool>("showDetail");
    QTest::addColumn<QString>("buttons");

    const QString conf = "/home/user/.config/quorvane/rankd.conf";
    QTest::newRow("bad settings")
        << "not-serving"
        << "settings" << conf << 2 << "prefer-country"
        << "prefer-country China: expected an ISO 3166-1 alpha-2 country code such as CN" << qint64(-1)
        << false << "openSettings,useBundled,retry,quit";
    QTest::newRow("bad settings, detail shown")
        << "not-serving"
        << "settings" << conf << 3 << "proxy"
        << "proxy ftp://proxy.example:21: expected http://HOST:PORT, https://HOST:PORT or socks5h://HOST:PORT"
        << qint64(-1) << true << "openSettings,useBundled,retry,quit";
    QTest::newRow("damaged set")
        << "fallback"
        << "damaged-set"
        << "/home/user/.local/share/quorvane/lists/world.zip" << 0 << ""
        << "/home/user/.local/share/quorvane/lists/world.zip: the zip archive is damaged "
           "or cut short"
        << qint64(-1) << false << "redownload,close";
    QTest::newRow("failed timer update") << "update-failed"
                                         << ""
                                         << "" << 0 << ""
                                         << "https://tranco-list.eu/top-1m.csv.zip: Could not resolve host: "
                                            "tranco-list.eu"
                                         << qint64(-1) << false << "redownload,close";
    QTest::newRow("short world list refused by the timer")
        << "update-failed"
        << ""
        << "" << 0 << ""
        << "refused" << qint64(1000) << false << "forceDownload,redownload,close";
    QTest::newRow("a list given cannot be read")
        << "not-serving"
        << "lists"
        << "/home/user/lists/world.csv" << 0 << ""
        << "/home/user/lists/world.csv:3: rank \"three\" is not a whole number" << qint64(-1) << false
        << "useBundled,retry,quit";
}

// The failure dialog's kinds: the reason in Chinese, what fixes it, no text cut.
void TestDialogTexts::failureDialog()
{
    QFETCH(QString, word);
    QFETCH(QString, reason);
    QFETCH(QString, file);
    QFETCH(int, line);
    QFETCH(QString, key);
    QFETCH(QString, detail);
    QFETCH(qint64, world);
    QFETCH(bool, showDetail);
    QFETCH(QString, buttons);
    ServiceNotice notice;
    notice.word = word;
    notice.reason = reason;
    notice.file = file;
    notice.line = line;
    notice.key = key;
    notice.detail = detail;
    notice.at = "2026-12-01T03:00:00Z";
    notice.world = world;
    notice.inUse = world >= 0 ? 1000000 : -1;
    FailureDialog dialog(notice);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (showDetail)
        QTest::mouseClick(button(dialog, "showDetail"), Qt::LeftButton);
    QCOMPARE(dialog.findChild<QPlainTextEdit*>("detail")->isVisible(), showDetail);
    QCOMPARE(dialog.findChild<QPlainTextEdit*>("detail")->toPlainText(), detail);
    QStringList shown;
    for (auto* b : dialog.findChildren<QPushButton*>()) {
        if (b->isVisible() && b->objectName() != "showDetail")
            shown << b->objectName();
    }
    QCOMPARE(shown.join(','), buttons);
    const QString summary = dialog.findChild<QLabel*>("summary")->text();
    QVERIFY2(!summary.contains("expected") && !summary.contains("Could not") && !summary.contains("rank \""),
             qPrintable(summary));
    const QString cut = cutTexts(dialog);
    saveShot(dialog,
             "failure-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').replace(',', ""));
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

int main(int argc, char* argv[])
{
    // --scale 2: the same at twice the pixels, as on a high-density screen.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--scale") == 0) {
            qputenv("QT_SCALE_FACTOR", argv[i + 1]);
            for (int j = i; j + 2 <= argc; ++j)
                argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    }
    QApplication app(argc, argv);
    qRegisterMetaType<ServedSet>();
    TestDialogTexts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogtexts.moc"
