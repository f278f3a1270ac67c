// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/application.h"
#include "testapplication.h"
#include "window/hostsettings.h"
#include "window/unit1.h"
#include "windowtest.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "textview/widget/listmemo.h"
#include <QTest>
#include <QUrl>

#include <memory>

// Stands in for the browser: records every URL handed to the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Grows by one entry per click, in click order, so a test can check both the number of
    // openings and their URLs.
    QStringList opened;

public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

class TestWebLinks : public WindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void links_data();
    void links();

private:
    // A failed check in here returns from this helper only; the caller carries on with its next
    // statement.
    void click(const QString& control);
    QStringList snapshot() const;

    UrlRecorder m_recorder;
};

void TestWebLinks::init()
{
    // The recorder outlives the single row, so URLs from the row before would otherwise count
    // towards this one.
    m_recorder.opened.clear();
    // Qt calls the slot by this name through the meta-object, so renaming it breaks the link
    // without a compile error. Only the http scheme is redirected.
    QDesktopServices::setUrlHandler(u"http"_qs, &m_recorder, "open");
    createForm(true);
}

void TestWebLinks::cleanup()
{
    // The handler is registered for the whole process and does not go away with the form.
    QDesktopServices::unsetUrlHandler(u"http"_qs);
    destroyForm();
}

void TestWebLinks::click(const QString& control)
{
    auto* widget = m_form->findChild<QWidget*>(control);
    QVERIFY(widget);
    QVERIFY(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(2, 2));
}

// Flattens the window's title and the texts of its children, at any depth, into "name=text"
// entries, so that two states compare as plain lists.
QStringList TestWebLinks::snapshot() const
{
    QStringList texts{m_form->windowTitle()};
    for (const auto* w : m_form->findChildren<QLabel*>())
        texts << w->objectName() + u'=' + w->text();
    for (const auto* w : m_form->findChildren<QLineEdit*>())
        texts << w->objectName() + u'=' + w->text();
    for (const auto* w : m_form->findChildren<QPlainTextEdit*>())
        texts << w->objectName() + u'=' + w->toPlainText();
    for (const auto* w : m_form->findChildren<TListMemo*>())
        texts << w->objectName() + u'=' + w->toPlainText();
    for (const auto* w : m_form->findChildren<QGroupBox*>())
        texts << w->objectName() + u'=' + w->title();
    return texts;
}

void TestWebLinks::links_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("prefix");

    const QString home = QString::fromUtf8(Settings::HomeSiteHost);
    // Each prefix stops where the version text is appended: "/?qq=" becomes
    // "/?qq=Alexa1.0.20130328".
    QTest::newRow("Button6 upgrade") << u"Button6"_qs << home << u"/?qq="_qs;
    QTest::newRow("Label7 more tools") << u"Label7"_qs << home << u"/XiaZai/?cls=12&"_qs;
    QTest::newRow("Label8 partner") << u"Label8"_qs << QString::fromUtf8(Settings::PartnerSiteHost)
                                    << u"/?cls=12&"_qs;
    QTest::newRow("Button7 query site")
        << u"Button7"_qs << QString::fromUtf8(Settings::QuerySiteHost) << u"/?qq="_qs;
}

void TestWebLinks::links()
{
    QFETCH(QString, control);
    QFETCH(QString, host);
    QFETCH(QString, prefix);

    const QString link = u"http://"_qs + host + prefix + u"Alexa1.0.20130328"_qs;
    click(control);
    // Taken after the first click, so the comparison covers only what the second one changes.
    const QStringList before = snapshot();
    click(control);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    QCOMPARE(m_recorder.opened, (QStringList{link, link}));
    QCOMPARE(snapshot(), before);

    // The version is read at each click, so another stored version changes the link.
    m_form->findChild<QLineEdit*>(u"Edit_SoftVer"_qs)->setText(u"2.5.20240101"_qs);
    click(control);
    // Checked first because last() needs a non-empty list, and a mismatch returns here.
    QCOMPARE(m_recorder.opened.size(), 3);
    QCOMPARE(m_recorder.opened.last(), u"http://"_qs + host + prefix + u"Alexa2.5.20240101"_qs);
    QCOMPARE(m_shown.errors, QStringList());
}

int main(int argc, char** argv)
{
    // Widgets need the application object, so it is built before the test and destroyed after it.
    TestApplication app(argc, argv);
    TestWebLinks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_weblinks.moc"
