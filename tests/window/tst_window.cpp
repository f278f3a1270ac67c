// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: layout, caption, boxes, placement and the ways to close it.

#include "listmemoprobe.h"
#include "runtime/application.h"
#include "runtime/errortext.h"
#include "runtime/messagebox.h"
#include "testapplication.h"
#include "textview/widget/listmemo.h"
#include "widgets/memo.h"
#include "widgets/placement.h"
#include "widgets/progressbar.h"
#include "window/hostsettings.h"
#include "window/unit1.h"
#include "windowtest.h"

#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>

// Checks the main window from outside, through widget object names, properties and simulated
// input. Qt Test runs initTestCase once, then wraps each test function, and each row of a
// data-driven one, in init and cleanup, so every case gets a freshly built form. Functions ending
// in _data fill the table that the function of the same name fetches row by row. Message boxes are
// read back from the m_shown record, except in the one test that installs the real ones. The only
// state carried between cases is the flag recorded before the first form exists.
class TestWindow : public WindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void productCodeIsSetByCreation();
    void controlTable_data();
    void controlTable();
    void windowFrame();
    void tabOrder_data();
    void tabOrder();
    void aboutPage();
    void accessibleNames();
    void captionFollowsVersion();
    void errorText_data();
    void errorText();
    void handlerFailureShowsErrorBox();
    void realBoxes();
    void desktopCentre_data();
    void desktopCentre();
    void placement();
    void closePathsEndTheLoop_data();
    void closePathsEndTheLoop();

private:
    // Written once in initTestCase and read by productCodeIsSetByCreation. It has to be stored
    // because init has already built a form by the time a test body runs.
    bool m_softNameEmptyBeforeCreation = false;
};

// This is the only hook that runs before the first init, so the untouched globals can be observed
// nowhere else.
void TestWindow::initTestCase()
{
    // Nothing has created a window yet in this process.
    m_softNameEmptyBeforeCreation = SoftName.isEmpty() && Form1 == nullptr;
}

void TestWindow::init()
{
    // Tests that need an exposed or active window call show themselves; the others work on the
    // form as created.
    createForm(false);
}

void TestWindow::cleanup()
{
    destroyForm();
}

// Compares the globals before and after creation: SoftName goes from empty to its code, and Form1
// from null to the form that the fixture owns. The title already has the version joined to the
// name, with no space between.
void TestWindow::productCodeIsSetByCreation()
{
    QVERIFY(m_softNameEmptyBeforeCreation);
    QCOMPARE(SoftName, QStringLiteral("Alexa"));
    QCOMPARE(Form1, m_form.get());
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Quorvane1.0.20130328"));
}

void TestWindow::controlTable_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    // Pixel height of the window's SimSun font. A 0 makes controlTable check that the control uses
    // some other family, and its size is then not compared.
    QTest::addColumn<int>("fontPixels");

    // The row tag is also the object name that controlTable looks up, so a tag must match the
    // control exactly. Geometry is relative to the direct parent widget, while the parent column
    // holds the nearest named ancestor.
    const QString window = QStringLiteral("TForm1");
    const QString page1 = QStringLiteral("TabSheet1");
    const QString box4 = QStringLiteral("GroupBox4");
    // name, parent, class, place and size, caption or text, font height (0: not the window's font)
    QTest::newRow("Label7") << window << "TLabel" << QRect(16, 432, 105, 15) << "更多实用小工具" << 15;
    QTest::newRow("Label8") << window << "TLabel" << QRect(152, 432, 105, 15) << "Pindlewood" << 15;
    // The bar closes the window exactly: 454 + 19 = 473, the height that windowFrame expects.
    QTest::newRow("StatusBar1") << window << "QStatusBar" << QRect(0, 454, 696, 19) << "" << 0;
    QTest::newRow("PageControl1") << window << "QTabWidget" << QRect(0, 0, 696, 420) << "" << 15;
    // The rectangles on this page fit together. The top box ends at 56, the two boxes below it end
    // at 56 + 313 = 369, and the progress bar fills 369 to 386, the page height. Across, 225 plus
    // a gap of 4 plus 459 gives 688, the page width. Changing one size means changing its
    // neighbours.
    QTest::newRow("ProgressBar1") << page1 << "TProgressBar" << QRect(0, 369, 688, 17) << "" << 15;
    QTest::newRow("GroupBox1") << page1 << "QGroupBox" << QRect(0, 56, 225, 313) << "请输入要查询的域名"
                               << 15;
    // A memo leaves a margin of 2 at the left, right and bottom of its box: 2 + 221 + 2 = 225 wide
    // and 17 + 294 + 2 = 313 high, with the 17 at the top leaving space for the title.
    QTest::newRow("Memo_UrlList") << "GroupBox1"
                                  << "TListMemo" << QRect(2, 17, 221, 294) << "" << 15;
    QTest::newRow("GroupBox2") << page1 << "QGroupBox" << QRect(229, 56, 459, 313) << "查询结果" << 15;
    QTest::newRow("Memo_Log") << "GroupBox2"
                              << "TMemo" << QRect(2, 17, 455, 294) << "" << 15;
    QTest::newRow("GroupBox4") << page1 << "QGroupBox" << QRect(0, 0, 688, 56) << "" << 15;
    QTest::newRow("Label2") << box4 << "QLabel" << QRect(8, 25, 72, 12) << "批量导入域名" << 12;
    QTest::newRow("Edit3") << box4 << "QLineEdit" << QRect(86, 21, 133, 21) << "" << 15;
    QTest::newRow("Button2") << box4 << "QPushButton" << QRect(224, 20, 46, 21) << "导入" << 12;
    QTest::newRow("Label3") << box4 << "QLabel" << QRect(299, 25, 24, 12) << "线程" << 12;
    QTest::newRow("XianCheng") << box4 << "QLineEdit" << QRect(326, 21, 33, 21) << "1" << 15;
    QTest::newRow("Button3") << box4 << "QPushButton" << QRect(364, 20, 46, 21) << "开始" << 12;
    QTest::newRow("Button4") << box4 << "QPushButton" << QRect(414, 20, 46, 21) << "结束" << 15;
    QTest::newRow("Button1") << box4 << "QPushButton" << QRect(465, 20, 46, 21) << "清空" << 15;
    QTest::newRow("GroupBox3") << "TabSheet2"
                               << "QGroupBox" << QRect(0, 0, 688, 386) << "" << 15;
    QTest::newRow("Label4") << "GroupBox3"
                            << "QLabel" << QRect(184, 72, 220, 15) << "Quorvane" << 15;
    QTest::newRow("Button5") << window << "QPushButton" << QRect(613, 423, 75, 25) << "退出" << 15;
    QTest::newRow("Button6") << window << "QPushButton" << QRect(520, 423, 75, 25) << "软件升级" << 15;
    // The one control that controlTable expects to be hidden. Its text still matters, because the
    // caption takes the version from it.
    QTest::newRow("Edit_SoftVer") << window << "QLineEdit" << QRect(293, 425, 121, 23) << "1.0.20130328"
                                  << 15;
    QTest::newRow("Button7") << window << "QPushButton" << QRect(429, 423, 75, 25) << "Zelmora" << 15;
}

// Picks the text property by trying one widget class after another; qobject_cast also accepts
// subclasses, so a TLabel is read as a QLabel.
static QString captionOf(const QWidget* w)
{
    if (auto b = qobject_cast<const QPushButton*>(w))
        return b->text();
    if (auto l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto m = qobject_cast<const QPlainTextEdit*>(w))
        return m->toPlainText();
    // TListMemo needs a branch of its own because the QPlainTextEdit cast above does not cover it.
    if (auto m = qobject_cast<const TListMemo*>(w))
        return m->toPlainText();
    // Widgets without a caption, such as the status bar or the tab widget, give a null string,
    // which compares equal to the empty caption in the table.
    return {};
}

// The nearest ancestor that is one of the window's named controls (tab pages sit in Qt's own stack).
static QString namedParent(const QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        // Unnamed widgets and Qt's internal ones, whose names start with qt_, are stepped over. A
        // page's direct parent is such an internal stack.
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            return p->objectName();
    }
    return {};
}

void TestWindow::controlTable()
{
    QFETCH(QString, parent);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(int, fontPixels);

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // The search is recursive, so controls inside pages and group boxes are found from the form.
    auto* w = m_form->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    // Compares the exact dynamic class, so a plain QLabel where a TLabel is expected fails even
    // though a cast would accept it.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QCOMPARE(namedParent(w), parent);
    QCOMPARE(w->geometry(), geometry);
    QCOMPARE(captionOf(w), caption);
    if (fontPixels) {
        QCOMPARE(w->font().family(), QStringLiteral("SimSun"));
        QCOMPARE(w->font().pixelSize(), fontPixels);
    } else {
        QVERIFY(w->font().family() != QStringLiteral("SimSun"));
    }
    // isVisibleTo asks whether the control would show if the form were shown, so the form can stay
    // hidden here. Controls on the second page fail that test merely because their page is not
    // current, so the two parent checks let them through. What remains must be false for
    // Edit_SoftVer alone.
    QCOMPARE(w->isVisibleTo(m_form.get()) || w->parentWidget()->objectName() == "TabSheet2" ||
                 namedParent(w) == "GroupBox3",
             name != "Edit_SoftVer");
    QVERIFY(w->isEnabled());
}

void TestWindow::windowFrame()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCOMPARE(m_form->size(), QSize(696, 473));
    QCOMPARE(m_form->minimumSize(), QSize(696, 473));
    QCOMPARE(m_form->maximumSize(), QSize(696, 473));
    const Qt::WindowFlags flags = m_form->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QCOMPARE(m_form->windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}));

    auto* pages = m_form->findChild<QTabWidget*>("PageControl1");
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("TabSheet1"));
    QCOMPARE(pages->tabText(0), QStringLiteral("查询"));
    QCOMPARE(pages->tabText(1), QStringLiteral("关于"));
    QCOMPARE(pages->currentWidget()->size(), QSize(688, 386));

    auto* bar = m_form->findChild<QStatusBar*>("StatusBar1");
    QVERIFY(!bar->isSizeGripEnabled());
    QVERIFY(m_form->StatusPanel0->text().isEmpty());
    // The one panel stretches to the end of the bar.
    QVERIFY(m_form->StatusPanel0->x() <= 2 && m_form->StatusPanel0->geometry().right() >= bar->width() - 3);

    auto* progress = m_form->findChild<QProgressBar*>("ProgressBar1");
    QCOMPARE(progress->minimum(), 0);
    QCOMPARE(progress->maximum(), 100);
    QCOMPARE(progress->value(), 0);
    QCOMPARE(control<TProgressBar>("ProgressBar1")->Step, 10);

    for (auto* memo : m_form->findChildren<TMemo*>()) {
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }
    for (auto* memo : m_form->findChildren<TListMemo*>()) {
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // A line wider than the box folds, as the result list's lines do.
        memo->setPlainText(QString(60, u'w'));
        QVERIFY(listmemoprobe::rowsOf(memo, 0) > 1);
        memo->clear();
    }
    for (const char* name : {"Edit3", "XianCheng"})
        QVERIFY(!m_form->findChild<QLineEdit*>(name)->hasFrame());
    for (const char* name : {"Label7", "Label8"})
        QCOMPARE(m_form->findChild<QLabel*>(name)->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!qApp->styleSheet().isEmpty());
}

void TestWindow::tabOrder_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("order");
    // The order starts with the control reached by the first Tab from the tab bar and ends on the
    // tab bar itself, so each row also proves that the cycle closes. The step from Memo_UrlList to
    // Memo_Log needs the memo to pass Tab on instead of inserting it as text.
    QTest::newRow("query page") << 0
                                << QStringList{"Memo_UrlList", "Memo_Log", "Edit3",   "Button2",
                                               "XianCheng",    "Button3",  "Button4", "Button1",
                                               "Button5",      "Button6",  "Button7", "qt_tabwidget_tabbar"};
    QTest::newRow("about page") << 1 << QStringList{"Button5", "Button6", "Button7", "qt_tabwidget_tabbar"};
}

void TestWindow::tabOrder()
{
    QFETCH(int, page);
    QFETCH(QStringList, order);

    auto* pages = m_form->findChild<QTabWidget*>("PageControl1");
    pages->setCurrentIndex(page);
    m_form->show();
    // Keyboard focus exists only in an active window, so being exposed would not be enough here.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    auto* tabs = pages->findChild<QTabBar*>();
    tabs->setFocus(Qt::TabFocusReason);
    // Focus may arrive a little later, so this polls; starting the key presses early would shift
    // the whole recorded order.
    QTRY_COMPARE(QApplication::focusWidget(), tabs);

    QStringList visited;
    for (int i = 0; i < order.size(); ++i) {
        // Each press goes to whichever widget has focus now, so one wrong step shows up in every
        // later entry too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, order);
}

void TestWindow::aboutPage()
{
    QCOMPARE(control<QLabel>("Label4")->text(), QStringLiteral("Quorvane"));
    QCOMPARE(control<QLabel>("Label5")->text(),
             QStringLiteral("Harrowmint ") + QString::fromUtf8(Settings::HomeSiteHost));
    QCOMPARE(control<QLabel>("Label6")->text(), QString::fromUtf8(Settings::ContactMailAddress));
    // Labels size themselves to their text.
    for (QLabel* label : {control<QLabel>("Label5"), control<QLabel>("Label6")}) {
        // A label that kept a fixed width would fail here when its text changes. The left edge of
        // 184 is the one Label4 has in the control table.
        QCOMPARE(label->width(), label->sizeHint().width());
        QCOMPARE(label->x(), 184);
    }
}

void TestWindow::accessibleNames()
{
    m_form->show();
    // Asks for the name a screen reader would be given, which need not be a property set on the
    // widget itself.
    auto nameOf = [](QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    // The edits have no caption of their own. The expected names are the texts of Label2 and
    // Label3 beside them, and the memos take the titles of their group boxes.
    QCOMPARE(nameOf(control<QLineEdit>("Edit3")), QStringLiteral("批量导入域名"));
    QCOMPARE(nameOf(control<QLineEdit>("XianCheng")), QStringLiteral("线程"));
    QCOMPARE(nameOf(control<TListMemo>("Memo_UrlList")), control<QGroupBox>("GroupBox1")->title());
    QCOMPARE(nameOf(control<TMemo>("Memo_Log")), QStringLiteral("查询结果"));
    QVERIFY(!nameOf(control<QProgressBar>("ProgressBar1")).isEmpty());
    QVERIFY(!nameOf(control<QStatusBar>("StatusBar1")).isEmpty());
}

void TestWindow::captionFollowsVersion()
{
    // Creation has already joined a version to the title, so the bare name is put back before
    // FormCreate runs again.
    m_form->setWindowTitle(QStringLiteral("Quorvane"));
    control<QLineEdit>("Edit_SoftVer")->setText(QStringLiteral("2.5.20250101"));
    m_form->FormCreate();
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Quorvane2.5.20250101"));
}

void TestWindow::errorText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "abc"
                            << "abc.";
    QTest::newRow("full stop") << "abc."
                               << "abc.";
    QTest::newRow("ellipsis") << "abc..."
                              << "abc...";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("digit") << "Range check error 7"
                           << "Range check error 7.";
    QTest::newRow("chinese") << "查询失败"
                             << "查询失败.";
    // The rule is a comparison of the last character with the full stop, not a test for
    // punctuation. A comma (U+002C) sorts below the stop (U+002E), so nothing is added, while a
    // slash (U+002F), a digit, a question mark or a Chinese character sorts above it and gets one.
    QTest::newRow("comma sorts below the stop") << "a,"
                                                << "a,";
    QTest::newRow("slash sorts above the stop") << "a/"
                                                << "a/.";
    QTest::newRow("question mark") << "why?"
                                   << "why?.";
}

void TestWindow::errorText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(errorBoxText(message), shown);
}

void TestWindow::handlerFailureShowsErrorBox()
{
    auto* app = Application::instance();
    int after = 0;
    app->handle([&] {
        throw std::runtime_error("boom");
        ++after;
    });
    // EAbort ends a handler silently: the error list below still holds only the entry from the
    // first handler.
    app->handle([] { throw EAbort(); });
    QCOMPARE(after, 0);
    // The recorded text has the stop that errorBoxText adds, so "boom" is expected as "boom.".
    QCOMPARE(m_shown.errors, QStringList{"boom."});
    QCOMPARE(m_shown.lastCaption, QStringLiteral("Quorvane"));

    // A failing handler of a real control: the window goes on working.
    control<TListMemo>("Memo_UrlList")->setPlainText(QStringLiteral("a.example"));
    // A thread count that is not a number makes the Button3 handler fail while converting it.
    control<QLineEdit>("XianCheng")->setText(QStringLiteral("x1"));
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    // The message already ends in a full stop, so none is added.
    QCOMPARE(m_shown.errors.last(), QStringLiteral("''x1'' is not a valid integer value."));
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(control<TMemo>("Memo_Log")->toPlainText().isEmpty());
}

void TestWindow::realBoxes()
{
    // The one place that opens the real modal boxes; a timer reads and dismisses each.
    Application::instance()->setMessageBoxes(std::make_unique<MessageBoxes>());
    struct Seen
    {
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Starts at 0, so the later comparison with 1 also proves that the timer found and read a
        // box.
        int buttons = 0;
    };
    auto inspect = [](Seen& seen) {
        // Must be queued before the box is opened, because the show call blocks until the box
        // closes. The timer then fires inside the box's own event loop. The Seen object is
        // captured by reference and has to outlive that call.
        QTimer::singleShot(0, [&seen] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Everything is copied before the click, since the click ends the box.
            seen = {box->windowTitle(), box->text(), box->icon(), int(box->buttons().size())};
            box->button(QMessageBox::Ok)->click();
        });
    };
    Seen error, notice;
    inspect(error);
    Application::instance()->showErrorBox(QStringLiteral("出错了"));
    inspect(notice);
    Application::instance()->showNoticeBox(QStringLiteral("请输入查询内容,线程不能为空..."));

    QCOMPARE(error.caption, QStringLiteral("Quorvane"));
    QCOMPARE(error.text, QStringLiteral("出错了."));
    QCOMPARE(error.icon, QMessageBox::Critical);
    QCOMPARE(error.buttons, 1);
    QCOMPARE(notice.caption, QStringLiteral("Quorvane"));
    // The notice text is expected unchanged, whereas the error text above gains a full stop.
    QCOMPARE(notice.text, QStringLiteral("请输入查询内容,线程不能为空..."));
    QCOMPARE(notice.icon, QMessageBox::NoIcon);
    QCOMPARE(notice.buttons, 1);
}

void TestWindow::desktopCentre_data()
{
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QPoint>("topLeft");
    const QSize window(696, 473);
    Q_UNUSED(window);
    // Half the window is taken from the desktop's centre with integer division: 960 - 348 = 612
    // and 540 - 236 = 304. Halving the difference instead would give 303 for the odd height.
    QTest::newRow("one screen") << QRect(0, 0, 1920, 1080) << QPoint(612, 304);
    QTest::newRow("two screens side by side") << QRect(0, 0, 3840, 1080) << QPoint(1572, 304);
    // The desktop's own origin counts: -1920 + 1920 - 348 = -348.
    QTest::newRow("second screen left of the first") << QRect(-1920, 0, 3840, 1080) << QPoint(-348, 304);
    // Centring would give 320 - 348 = -28, so the result is held at the desktop's left and top
    // edges, which keeps the caption reachable. The next row shows that the limit is the desktop's
    // origin, not zero.
    QTest::newRow("desktop smaller than the window") << QRect(0, 0, 640, 400) << QPoint(0, 0);
    QTest::newRow("smaller, offset desktop") << QRect(-100, -50, 640, 400) << QPoint(-100, -50);
}

void TestWindow::desktopCentre()
{
    QFETCH(QRect, desktop);
    QFETCH(QPoint, topLeft);
    // The leading :: is needed, because inside the class the plain name finds this test function.
    QCOMPARE(::desktopCentre(desktop, QSize(696, 473)), topLeft);
}

void TestWindow::placement()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    const QRect frame = m_form->frameGeometry();
    // The offscreen platform draws a frame of its own around the window, as a window manager would.
    QVERIFY(frame.size() != m_form->size());
    const QRect desktop = m_form->screen()->virtualGeometry();
    // The size used is that of the outer frame; centring by the client size would put the window
    // off by half of the frame's extra width and height.
    QCOMPARE(frame.topLeft(), ::desktopCentre(desktop, frame.size()));
    // Runs only when the platform is set up with more than one screen; with a single screen the
    // check above is the whole test.
    if (QGuiApplication::screens().size() > 1) {
        // Two screens of 1920 x 1080 side by side: centred on the pair, across the seam.
        QCOMPARE(desktop, QRect(0, 0, 3840, 1080));
        QCOMPARE(frame.topLeft(), QPoint(1920 - frame.width() / 2, 540 - frame.height() / 2));
        QVERIFY(!m_form->screen()->geometry().contains(frame));
    }
}

void TestWindow::closePathsEndTheLoop_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("exit button") << "button";
    QTest::newRow("window close request") << "window";
}

void TestWindow::closePathsEndTheLoop()
{
    QFETCH(QString, path);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    control<TListMemo>("Memo_UrlList")->setPlainText(QStringLiteral("a.example"));
    // Lets the closing of the last window end the event loop; it is switched off again once the
    // loop has returned.
    qApp->setQuitOnLastWindowClosed(true);
    // Queued before exec, so the close happens once the loop is running. The references it
    // captures stay valid because exec returns within this function.
    QTimer::singleShot(0, m_form.get(), [&] {
        if (path == "button")
            QTest::mouseClick(control<QPushButton>("Button5"), Qt::LeftButton);
        else
            m_form->windowHandle()->close(); // what the close button, the system menu and Alt+F4 ask for
    });
    QTimer watchdog;
    // If closing does not end the loop, this ends it after ten seconds with code 3, so the
    // comparison with 0 fails instead of the test hanging.
    watchdog.callOnTimeout([] { qApp->exit(3); });
    watchdog.start(10000);
    QCOMPARE(qApp->exec(), 0);
    qApp->setQuitOnLastWindowClosed(false);
    QVERIFY(!m_form->isVisible());
    // Closing with a domain still in the list must neither ask for confirmation nor report an
    // error.
    QVERIFY(m_shown.errors.isEmpty() && m_shown.notices.isEmpty());
}

int main(int argc, char* argv[])
{
    // The application object has to exist before any widget is created and to outlive the test
    // object, so it is declared first.
    TestApplication app(argc, argv);
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
