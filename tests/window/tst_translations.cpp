// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts in the window are Chinese whatever the locale the tests run in (C.UTF-8), while the
// message boxes keep their "OK" button.

#include "looks/translations.h"
#include "runtime/messagebox.h"
#include "testapplication.h"
#include "widgets/opendialog.h"
#include "window/unit1.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>

#include "textview/widget/listmemo.h"
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include <memory>

// Looks at Qt's own texts in three places: the context menus of the window's controls, the file
// dialog and the message boxes. main installs the Chinese translation once, before the tests run,
// and each test then builds its own widgets, which take their texts from it as they are made.
// Nothing is shared between the tests but the application object and that translation.
class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void contextMenuIsChinese_data();
    void contextMenuIsChinese();
    void fileDialogIsChinese();
    void boxButtonStaysOK_data();
    void boxButtonStaysOK();
};

void TestTranslations::contextMenuIsChinese_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("domain list") << "Memo_UrlList";
    QTest::newRow("result list") << "Memo_Log";
    QTest::newRow("file name") << "Edit3";
    QTest::newRow("worker count") << "XianCheng";
}

void TestTranslations::contextMenuIsChinese()
{
    QFETCH(QString, name);
    TForm1 form;
    QWidget* control = form.findChild<QWidget*>(name);
    QVERIFY(control);

    // The caller owns the menu. Declared after `form`, it is deleted first, while the control it
    // was made for still exists.
    std::unique_ptr<QMenu> menu;
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        menu.reset(edit->createStandardContextMenu());
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
        menu.reset(memo->createStandardContextMenu());
    else if (auto* list = qobject_cast<TListMemo*>(control))
        menu.reset(list->createStandardContextMenu());
    // Still null if the control is of none of the three kinds above.
    QVERIFY(menu);

    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    // "&Copy" and "Select All" as Qt's Chinese translation has them.
    QVERIFY2(texts.filter(QStringLiteral("复制")).size() == 1, qPrintable(texts.join(u" | ")));
    // filter() matches parts of a text, so a mnemonic or shortcut after the caption does no harm;
    // a size of 1 also rules out a second entry with the same word.
    QVERIFY2(texts.filter(QStringLiteral("全选")).size() == 1, qPrintable(texts.join(u" | ")));
    QVERIFY2(texts.filter(QStringLiteral("Copy")).isEmpty(), qPrintable(texts.join(u" | ")));
}

void TestTranslations::fileDialogIsChinese()
{
    const OpenDialog settings;
    QFileDialog dialog;
    settings.Setup(dialog);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    // This is the object name inside Qt's own widget dialog, so the lookup depends on Qt keeping
    // it and on the dialog not being a native one.
    auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    QVERIFY(lookIn);
    QVERIFY2(!lookIn->text().contains(QStringLiteral("Look")), qPrintable(lookIn->text()));
    // Its dates follow the same language.
    QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
}

void TestTranslations::boxButtonStaysOK_data()
{
    QTest::addColumn<bool>("error");
    QTest::newRow("notice box") << false;
    QTest::newRow("error box") << true;
}

void TestTranslations::boxButtonStaysOK()
{
    QFETCH(bool, error);
    QString seen;
    // Queued before the box opens, because the call that shows it returns only once the box is
    // closed. The box's own event loop runs this lambda, which waits for the box to become the
    // active modal widget, so `seen` is still in scope when it is written.
    QTimer::singleShot(0, [&seen] {
        QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Read before the click, which closes the box.
        seen = box->button(QMessageBox::Ok)->text();
        box->button(QMessageBox::Ok)->click();
    });
    // The real boxes, made here directly: those TestApplication puts in place only record and
    // would give the timer nothing to click.
    MessageBoxes boxes;
    if (error)
        boxes.showError(nullptr, QStringLiteral("Quorvane"), QStringLiteral("出错了."));
    else
        boxes.showNotice(nullptr, QStringLiteral("Quorvane"),
                         QStringLiteral("请输入查询内容,线程不能为空..."));
    // If the lambda never got to a box, `seen` is still empty and this fails too.
    QCOMPARE(seen, QStringLiteral("OK"));
}

int main(int argc, char* argv[])
{
    TestApplication app(argc, argv);
    // Needs the application object, and has to come before any widget is built. Without the
    // translations the program ends with 1, so a missing package counts as a failure and not as a
    // skipped test.
    if (!installQtChinese(app)) {
        std::fputs("Qt's Chinese translations are missing: scripts/setup installs qt6-translations-l10n\n",
                   stderr);
        return 1;
    }
    TestTranslations test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_translations.moc"
