// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's 导出排名表 dialog, driven offscreen with the real exporter on fixture lists; run at
// a scale of 1 and of 2 (the first argument -scale=N), where every text must fit in every state.
#include "launcher/exportdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

const QString exporter = QStringLiteral(EXPORT_EXECUTABLE);

QPushButton* button(QWidget& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write a fixture");
    return path;
}

// Opened folders, in place of the desktop's file manager.
class FolderOpener : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class TestExportDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void defaultOutput_data();
    void defaultOutput();
    void exportsAndOpensTheFolder();
    void failureSaysWhyInChinese_data();
    void failureSaysWhyInChinese();
    void cancelLeavesNothing();

private:
    // Every visible text is whole: a wrapped label as high as its text needs at its width, any other
    // label and every button at least as large as its size hint.
    void checkTextsFit(QDialog& dialog, const char* state);
    bool waitForEnd(ExportDialog& dialog);

    std::unique_ptr<QTemporaryDir> folder;
    QTemporaryDir* home = nullptr;
    FolderOpener opener;
};

void TestExportDialog::init()
{
    folder = std::make_unique<QTemporaryDir>();
    home = folder.get();
    QVERIFY(home->isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(home->filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home->filePath("config")));
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    opener.opened.clear();
}

void TestExportDialog::checkTextsFit(QDialog& dialog, const char* state)
{
    QApplication::processEvents();
    QTest::qWait(0);
    QApplication::processEvents();
    for (auto* label : dialog.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const int needed =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        QVERIFY2(label->height() >= needed,
                 qPrintable(QStringLiteral("%1: label %2 is %3 px high, its text needs %4")
                                .arg(state, label->text())
                                .arg(label->height())
                                .arg(needed)));
        if (!label->wordWrap())
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    }
    for (auto* widget : dialog.findChildren<QAbstractButton*>()) {
        if (!widget->isVisible())
            continue;
        QVERIFY2(widget->width() >= widget->sizeHint().width() &&
                     widget->height() >= widget->sizeHint().height(),
                 qPrintable(QStringLiteral("%1: %2 is cut").arg(state, widget->text())));
    }
}

bool TestExportDialog::waitForEnd(ExportDialog& dialog)
{
    QSignalSpy finished(&dialog, &ExportDialog::finishedExport);
    return finished.wait(60000);
}

void TestExportDialog::defaultOutput_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("output");
    QTest::newRow("beside the list, .xlsx") << "sites.txt" << QStringList() << "sites.xlsx";
    QTest::newRow("upper-case extension") << "LIST.TXT" << QStringList() << "LIST.xlsx";
    QTest::newRow("no extension") << "names" << QStringList() << "names.xlsx";
    QTest::newRow("two dots") << "sites.2026.txt" << QStringList() << "sites.2026.xlsx";
    QTest::newRow("Chinese name") << "网站列表.txt" << QStringList() << "网站列表.xlsx";
    QTest::newRow("never over a file there")
        << "sites.txt" << QStringList{"sites.xlsx", "sites (2).xlsx"} << "sites (3).xlsx";
}

void TestExportDialog::defaultOutput()
{
    QFETCH(QString, list);
    QFETCH(QStringList, present);
    QFETCH(QString, output);
    QTemporaryDir folder;
    for (const auto& name : present)
        writeFile(folder.filePath(name), "x");
    QCOMPARE(defaultOutputFor(folder.filePath(list)), QDir::toNativeSeparators(folder.filePath(output)));
}

void TestExportDialog::exportsAndOpensTheFolder()
{
    const QString list =
        writeFile(home->filePath("sites.txt"), "miit.gov.cn\r\nnosuch.example\r\nblog.miit.gov.cn\r\n");
    ExportDialog dialog(exporter, {list});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.findChild<QListWidget*>("lists")->count(), 1);
    QCOMPARE(dialog.outputPath(), home->filePath("sites.xlsx"));
    checkTextsFit(dialog, "before");
    QVERIFY(!button(dialog, "cancel")->isVisible() && !button(dialog, "openFolder")->isVisible());

    button(dialog, "export")->click();
    QVERIFY(button(dialog, "cancel")->isVisible());
    checkTextsFit(dialog, "exporting");
    QVERIFY(waitForEnd(dialog));
    QVERIFY2(dialog.statusText().startsWith(QStringLiteral("已导出到 ") +
                                            QDir::toNativeSeparators(dialog.outputPath())),
             qPrintable(dialog.statusText()));
    QVERIFY2(dialog.statusText().contains(QStringLiteral("共 3 行，其中 2 行有排名")),
             qPrintable(dialog.statusText()));
    QVERIFY(QFile::exists(home->filePath("sites.xlsx")));
    QCOMPARE(dialog.findChild<QProgressBar*>("progress")->value(), 1000);
    checkTextsFit(dialog, "done");

    QVERIFY(button(dialog, "openFolder")->isVisible());
    button(dialog, "openFolder")->click();
    QCOMPARE(opener.opened, QList<QUrl>{QUrl::fromLocalFile(home->path())});
}

void TestExportDialog::failureSaysWhyInChinese_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("says");
    QTest::newRow("not text") << QByteArray("PK\x03\x04\0\0", 6) << "out.xlsx"
                              << "列表文件不是文本文件";
    QTest::newRow("folder missing") << QByteArray("miit.gov.cn\n") << "none/out.xlsx"
                                    << "无法写入所选的文件夹";
}

void TestExportDialog::failureSaysWhyInChinese()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, output);
    QFETCH(QString, says);
    ExportDialog dialog(exporter, {writeFile(home->filePath("in.txt"), list)});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.findChild<QLineEdit*>("output")->setText(home->filePath(output));
    button(dialog, "export")->click();
    QVERIFY(waitForEnd(dialog));
    QVERIFY2(dialog.statusText().startsWith(QStringLiteral("导出失败。")) &&
                 dialog.statusText().contains(says),
             qPrintable(dialog.statusText()));
    QVERIFY(button(dialog, "export")->isVisible() && !button(dialog, "openFolder")->isVisible());
    checkTextsFit(dialog, "failed");
}

void TestExportDialog::cancelLeavesNothing()
{
    QByteArray lines;
    for (int i = 0; i < 400000; ++i)
        lines += "www.site" + QByteArray::number(i) + ".example.com\r\n";
    ExportDialog dialog(exporter, {writeFile(home->filePath("big.txt"), lines)});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    button(dialog, "export")->click();
    QVERIFY(QTest::qWaitFor(
        [&] { return dialog.statusText().startsWith(QStringLiteral("正在导出")) || !dialog.exporting(); },
        60000));
    QVERIFY2(dialog.exporting(), "the export ended before it could be cancelled");
    button(dialog, "cancel")->click();
    QVERIFY(waitForEnd(dialog));
    QCOMPARE(dialog.statusText(), QStringLiteral("已取消导出，没有写出文件。"));
    QCOMPARE(QDir(home->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.txt"});
    checkTextsFit(dialog, "cancelled");
}

int main(int argc, char* argv[])
{
    // -scale=N first, before the application reads the scale.
    std::vector<char*> args(argv, argv + argc);
    if (args.size() > 1 && std::strncmp(args[1], "-scale=", 7) == 0) {
        qputenv("QT_SCALE_FACTOR", args[1] + 7);
        args.erase(args.begin() + 1);
    }
    int count = int(args.size());
    QApplication app(count, args.data());
    TestExportDialog test;
    return QTest::qExec(&test, count, args.data());
}

#include "tst_exportdialog.moc"
