// SPDX-License-Identifier: GPL-3.0-or-later
// The window's texts fit their controls: each text, drawn in the face the window really gets, is
// measured with QFontMetrics and its ink must lie inside the place where the control draws it. The
// face draws every character itself, Latin and Chinese alike, so no line mixes two faces.

#include "looks/fonts.h"
#include "testapplication.h"
#include "textview/widget/listmemo.h"
#include "window/unit1.h"
#include "windowtest.h"

#include <QAbstractScrollArea>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTest>

#include <memory>

namespace {

// The ink a text leaves, relative to the start of its baseline, as the raster engine really draws it:
// bounding boxes from the font's outlines overstate faces that carry hand-tuned bitmaps.
QRect inkOf(const QFont& font, const QString& text)
{
    const QFontMetrics fm(font);
    const int pad = fm.height();
    QImage image(fm.horizontalAdvance(text) + 2 * pad, fm.height() + 2 * pad, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(pad, pad + fm.ascent(), text);
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] != qRgb(255, 255, 255))
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink.translated(-pad, -pad - fm.ascent());
}

// Where a line of text lands when laid out in `box` with `alignment`, and the ink it leaves there.
QRect inkRect(const QFont& font, const QRect& box, Qt::Alignment alignment, const QString& text)
{
    const QFontMetrics fm(font);
    const QRect line =
        QStyle::alignedRect(Qt::LeftToRight, alignment, QSize(fm.horizontalAdvance(text), fm.height()), box);
    return inkOf(font, text).translated(line.left(), line.top() + fm.ascent());
}

QString describe(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The room a one-line box leaves its text, computed as QLineEdit lays out its text.
QRect lineEditTextRoom(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->contentsRect();
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    room = room.marginsRemoved(edit->textMargins());
    // QLineEdit keeps two pixels free at either end of the text.
    return room.adjusted(2, 0, -2, 0);
}

QRect pushButtonTextRoom(const QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.features = QStyleOptionButton::None;
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

QRect groupBoxTitleRoom(const QGroupBox* box)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.features = QStyleOptionFrame::None;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
}

} // namespace

class TestFontFit : public WindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void songFaceDrawsEveryCharacter_data();
    void songFaceDrawsEveryCharacter();
    void songFaceIsCrisp_data();
    void songFaceIsCrisp();
    void listsAreCrisp();
    void textFitsItsControl_data();
    void textFitsItsControl();
    void groupBoxTitleFits_data();
    void groupBoxTitleFits();
    void tabCaptionFits_data();
    void tabCaptionFits();
};

void TestFontFit::init()
{
    createForm(true);
}

void TestFontFit::cleanup()
{
    destroyForm();
}

void TestFontFit::songFaceDrawsEveryCharacter_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QString>("text");
    // Every character the window shows in its own font, plus the digits of counts.
    const QString texts = QStringLiteral(
        "更多实用小工具 Pindlewood 查询 关于 请输入要查询的域名 共查询网址 查询结果 得到个有排名网址 "
        "Quorvane1.0.20130328 Harrowmint www.harrowmint.example support@harrowmint.example "
        "退出 软件升级 Zelmora 结束 清空 0123456789 世界排名:中国排名: 暂无排行信息 .-_:/\\");
    QTest::newRow("window font, 15 px") << 15 << texts;
    QTest::newRow("small captions, 12 px") << 12 << QStringLiteral("批量导入域名 导入 线程 开始");
}

void TestFontFit::songFaceDrawsEveryCharacter()
{
    QFETCH(int, pixelSize);
    QFETCH(QString, text);
    const QFont font = songFont(pixelSize);
    QCOMPARE(font.families().constFirst(), QStringLiteral("SimSun"));
    QCOMPARE(font.pixelSize(), pixelSize);

    const QString face = QFontInfo(font).family();
    if (!songFamilies().contains(face))
        QFAIL(qPrintable(QStringLiteral("the window gets %1, no Song face: scripts/setup installs "
                                        "fonts-arphic-uming")
                             .arg(face)));
    const QFontMetrics fm(font);
    for (const char32_t c : text.toUcs4()) {
        if (c != U' ' && !fm.inFontUcs4(c))
            QFAIL(qPrintable(QStringLiteral("%1 has no glyph for %2").arg(face, QString::fromUcs4(&c, 1))));
    }
}

void TestFontFit::songFaceIsCrisp_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("crisp");
    QTest::newRow("12 px") << 12 << true;
    QTest::newRow("15 px") << 15 << true;
    QTest::newRow("16 px") << 16 << true;
    QTest::newRow("24 px") << 24 << false;
}

void TestFontFit::songFaceIsCrisp()
{
    // At 16 px and below the Song face is drawn as SimSun is on Windows: without anti-aliasing
    // (from the face's hand-tuned bitmaps where it has them), so "l" and "1" stay apart; its
    // metrics, and so every layout, are those of the smoothed face.
    QFETCH(int, pixelSize);
    QFETCH(bool, crisp);
    const QFont font = songFont(pixelSize);
    QCOMPARE(bool(font.styleStrategy() & QFont::NoAntialias), crisp);
    QFont smooth = font;
    smooth.setStyleStrategy(QFont::PreferDefault);
    const QString text = QStringLiteral("google.com 1000 线程 共查询12网址 lI1|");
    const QFontMetrics fm(font);
    const QFontMetrics sm(smooth);
    QCOMPARE(fm.horizontalAdvance(text), sm.horizontalAdvance(text));
    QCOMPARE(fm.height(), sm.height());
    QCOMPARE(fm.ascent(), sm.ascent());

    QImage image(fm.horizontalAdvance(text) + 10, fm.height() + 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(5, 5 + fm.ascent(), text);
    }
    int grey = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            grey += p != qRgb(0, 0, 0) && p != qRgb(255, 255, 255);
        }
    }
    if (crisp)
        QCOMPARE(grey, 0);
    else
        QVERIFY(grey > 0);
}

void TestFontFit::listsAreCrisp()
{
    // Both lists draw their text in the window's crisp face: only the text and base colours.
    for (const char* name : {"Memo_UrlList", "Memo_Log"}) {
        QWidget* box = m_form->findChild<QWidget*>(QLatin1String(name));
        QVERIFY(box);
        auto* area = qobject_cast<QAbstractScrollArea*>(box);
        QVERIFY(area);
        if (auto* list = qobject_cast<TListMemo*>(box))
            list->setPlainText(QStringLiteral("google.com 中国\n1000"));
        else
            static_cast<QPlainTextEdit*>(box)->setPlainText(QStringLiteral("google.com 中国\n1000"));
        QCoreApplication::processEvents();
        const QImage shot = area->viewport()->grab().toImage();
        const QColor text = box->palette().color(QPalette::Text);
        const QColor base = box->palette().color(QPalette::Base);
        int inked = 0;
        int other = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor p = shot.pixelColor(x, y);
                inked += p == text;
                other += p != text && p != base;
            }
        }
        QVERIFY2(inked > 50, name);
        // The caret is drawn in the text colour; nothing else is in between.
        QVERIFY2(other == 0,
                 qPrintable(QStringLiteral("%1: %2 pixels neither text nor base").arg(name).arg(other)));
    }
}

void TestFontFit::textFitsItsControl_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // empty: the control's own text

    for (const char* name : {"Label7", "Label8", "Label2", "Label3", "Label4", "Label5", "Label6", "Button2",
                             "Button3", "Button4", "Button1", "Button5", "Button6", "Button7"})
        QTest::newRow(name) << QString::fromLatin1(name) << QString();
    QTest::newRow("XianCheng 1") << "XianCheng"
                                 << "1";
    QTest::newRow("XianCheng 200") << "XianCheng"
                                   << "200";
    QTest::newRow("XianCheng 1000") << "XianCheng"
                                    << "1000";
    QTest::newRow("Edit3 a file name") << "Edit3"
                                       << "/home/用户/域名.txt";
}

void TestFontFit::textFitsItsControl()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QWidget* widget = m_form->findChild<QWidget*>(name);
    QVERIFY(widget);

    QRect room;
    Qt::Alignment alignment;
    bool wholeWidth = true;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        room = label->contentsRect();
        alignment = label->alignment();
        text = text.isEmpty() ? label->text() : text;
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        room = pushButtonTextRoom(button);
        alignment = Qt::AlignCenter;
        text = text.isEmpty() ? button->text() : text;
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);
        room = lineEditTextRoom(edit);
        alignment = edit->alignment();
        // A file name may be longer than the box, which then scrolls; its height must still fit.
        wholeWidth = name != QLatin1String("Edit3");
        // The cursor after the last character takes one more pixel.
        if (wholeWidth)
            QVERIFY2(widget->fontMetrics().horizontalAdvance(text) < room.width(),
                     qPrintable(QStringLiteral("\"%1\" is %2 px wide, the box leaves %3 px")
                                    .arg(text)
                                    .arg(widget->fontMetrics().horizontalAdvance(text))
                                    .arg(room.width())));
    } else {
        QFAIL("no rule for this kind of control");
    }
    QVERIFY(!text.isEmpty());

    QRect ink = inkRect(widget->font(), room, alignment, text);
    // A box that scrolls shows the part of the text that falls in its room.
    if (!wholeWidth)
        ink = ink.intersected(QRect(room.left(), ink.top(), room.width(), ink.height()));
    QVERIFY2(room.contains(ink) && widget->rect().contains(room),
             qPrintable(QStringLiteral("\"%1\" inks %2 in %3 of a control of %4")
                            .arg(text, describe(ink), describe(room), describe(widget->rect()))));
}

void TestFontFit::groupBoxTitleFits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("below"); // the control the title must not reach

    QTest::newRow("GroupBox1 design caption") << "GroupBox1"
                                              << "请输入要查询的域名"
                                              << "Memo_UrlList";
    QTest::newRow("GroupBox1 count") << "GroupBox1"
                                     << "共查询1000000网址"
                                     << "Memo_UrlList";
    QTest::newRow("GroupBox2 design caption") << "GroupBox2"
                                              << "查询结果"
                                              << "Memo_Log";
    QTest::newRow("GroupBox2 count") << "GroupBox2"
                                     << "得到1000000个有排名网址"
                                     << "Memo_Log";
}

void TestFontFit::groupBoxTitleFits()
{
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QString, below);
    auto* box = m_form->findChild<QGroupBox*>(name);
    auto* child = m_form->findChild<QWidget*>(below);
    QVERIFY(box && child);
    box->setTitle(title);

    const QRect room = groupBoxTitleRoom(box);
    const QRect ink = inkRect(box->font(), room, Qt::AlignCenter, title);
    QVERIFY2(box->rect().contains(room) && room.contains(ink) && ink.bottom() < child->y(),
             qPrintable(QStringLiteral("\"%1\" inks %2 in %3; the box is %4, %5 starts at y %6")
                            .arg(title, describe(ink), describe(room), describe(box->rect()), below)
                            .arg(child->y())));
}

void TestFontFit::tabCaptionFits_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("查询") << 0;
    QTest::newRow("关于") << 1;
}

void TestFontFit::tabCaptionFits()
{
    QFETCH(int, index);
    auto* tabs = m_form->findChild<QTabBar*>();
    QVERIFY(tabs);
    const QRect room = tabs->tabRect(index);
    const QRect ink = inkRect(tabs->font(), room, Qt::AlignCenter, tabs->tabText(index));
    QVERIFY2(room.contains(ink), qPrintable(QStringLiteral("\"%1\" inks %2 in the tab %3")
                                                .arg(tabs->tabText(index), describe(ink), describe(room))));
}

int main(int argc, char* argv[])
{
    TestApplication app(argc, argv);
    TestFontFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fontfit.moc"
