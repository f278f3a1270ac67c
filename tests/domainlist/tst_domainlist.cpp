// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/textimport.h"
#include "keybindings.h"
#include "listmemoprobe.h"
#include "runtime/application.h"
#include "testapplication.h"
#include "textview/widget/listmemo.h"
#include "widgets/memo.h"
#include "widgets/opendialog.h"
#include "window/unit1.h"
#include "windowtest.h"

#include <QClipboard>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The test data folder comes from a macro that is joined to "/import/" while compiling, so it must
// be a plain string literal. The function only builds the path. A fixture that is absent shows up
// later, as a recorded error box of the import.
QString fixture(const char* name)
{
    return QStringLiteral(QUORVANE_TEST_DATA "/import/") + QString::fromUtf8(name);
}

// The caption the list's box has before the list first changes. It differs from the caption for
// zero lines, so a test can tell a list that was never touched from one that was emptied.
constexpr char16_t designCaption[] = u"请输入要查询的域名";
} // namespace

// The domain list on the real window: import through the dialog seam, the count caption, the clear
// button. The error box is recorded, never shown.
class TestDomainList : public WindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void importFile_data();
    void importFile();
    void importWithoutMark_data();
    void importWithoutMark();
    void unchangedText_data();
    void unchangedText();
    void undecodableContent_data();
    void undecodableContent();
    void failedOpen_data();
    void failedOpen();
    void cancel();
    void dialogRemembersPath();
    void dialogSettings();
    void typingCounts();
    void everyBreakEndsALine_data();
    void everyBreakEndsALine();
    void importWhileFileShrinks();
    void clearEmptiesResultsOnly();
    void resultListUndo();
    void listFollowsCaret();

private:
    // Clicks Button2 with the dialog answering `answer` (nullopt: Cancel).
    void importVia(const std::optional<QString>& answer);
    QStringList lines() const;
    // Puts `text` into the list as typed text would be, and forgets the change events it caused.
    void prefill(const QString& text);

    // Bound when the test object is made, so the TestApplication has to exist by then. The
    // reference stays the same for the whole run, and the checks expect its error list to hold
    // just what the current row caused.
    const RecordingBoxes::Shown& m_shown = TestApplication::instance()->shown();
    // The form owns these controls. The pointers are set in init and dangle once cleanup has
    // destroyed the form, until the next init looks them up again.
    TListMemo* m_list = nullptr;
    QGroupBox* m_box = nullptr;
    QLineEdit* m_path = nullptr;
    std::unique_ptr<QSignalSpy> m_changes;
    // The file name the dialog held at each opening, in order. It is noted before the answer is
    // given, so it shows what the previous use of the dialog left behind.
    QStringList m_offered;
};

// Each row gets a new window, so no text, caption or remembered path passes from one row to the
// next. The controls are looked up by object name, which ties these strings to the names in the
// form.
void TestDomainList::init()
{
    m_offered.clear();
    createForm(true);
    m_list = control<TListMemo>("Memo_UrlList");
    m_box = control<QGroupBox>("GroupBox1");
    m_path = control<QLineEdit>("Edit3");
    // Made last, so that signals sent while the window is being built are not counted.
    m_changes = std::make_unique<QSignalSpy>(m_list, &TListMemo::textChanged);
}

void TestDomainList::cleanup()
{
    // The spy goes first, while the list it is connected to still exists.
    m_changes.reset();
    destroyForm();
}

void TestDomainList::importVia(const std::optional<QString>& answer)
{
    m_form->setTestSeams({.chooseFile = [this, answer](QWidget*, const OpenDialog& settings) {
        m_offered << settings.FileName;
        return answer;
    }});
    QTest::mouseClick(m_form->findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
}

// Built from the memo's own count and line access, which leave out the empty line after a final
// break. "a\nb\n" gives two entries here, where splitting the text at its breaks would give three.
QStringList TestDomainList::lines() const
{
    QStringList result;
    for (int i = 0; i < m_list->LinesCount(); ++i)
        result << m_list->Line(i);
    return result;
}

void TestDomainList::prefill(const QString& text)
{
    m_list->setPlainText(text);
    // A later count then covers the import alone. The caption keeps the effect of the prefilled
    // text, so it no longer is the design caption.
    m_changes->clear();
}

void TestDomainList::importFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("lines");

    const QStringList two{u"alpha.example"_qs, u"beta.example"_qs};
    const QStringList unicode{u"bücher.example"_qs, u"中文.example"_qs};
    QTest::newRow("two domains, final crlf") << fixture("two-crlf.txt") << two;
    QTest::newRow("two domains, no final break") << fixture("two-no-final-break.txt") << two;
    // An empty line between two domains is kept and counted, so this row expects three lines and a
    // caption with 3.
    QTest::newRow("empty middle line") << fixture("empty-middle-line.txt")
                                       << QStringList{u"alpha.example"_qs, QString(), u"beta.example"_qs};
    QTest::newRow("lf only") << fixture("lf-only.txt") << two;
    QTest::newRow("cr only") << fixture("cr-only.txt") << two;
    // CR LF is one break, but LF CR is not: the LF ends "alpha.example", the CR ends an empty
    // line, and "beta.example" is the third.
    QTest::newRow("lf cr is two breaks")
        << fixture("lf-cr.txt") << QStringList{u"alpha.example"_qs, QString(), u"beta.example"_qs};
    QTest::newRow("empty file") << fixture("empty.txt") << QStringList();
    QTest::newRow("utf-8 mark alone") << fixture("utf8-mark-only.txt") << QStringList();
    QTest::newRow("utf-16le with mark") << fixture("utf16le-mark.txt") << unicode;
    QTest::newRow("utf-16be with mark") << fixture("utf16be-mark.txt") << unicode;
    QTest::newRow("utf-8 with mark") << fixture("utf8-mark.txt") << unicode;
    QTest::newRow("nul in the middle dropped") << fixture("nul-middle.txt") << two;
    // UTF-16 never fails: a stray byte or a lone surrogate becomes U+FFFD and the rest imports.
    QTest::newRow("utf-16le odd byte count")
        << fixture("utf16le-mark-odd.txt") << QStringList{u"alpha.example\uFFFD"_qs};
    QTest::newRow("utf-16be lone surrogate")
        << fixture("utf16be-mark-lone-surrogate.txt") << QStringList{u"alpha\uFFFD.example"_qs};
}

void TestDomainList::importFile()
{
    QFETCH(QString, file);
    QFETCH(QStringList, lines);

    // A list that differs from every fixture, so that each import is a change.
    prefill(u"old.example\n"_qs);
    importVia(file);

    QCOMPARE(m_shown.errors, QStringList());
    QCOMPARE(m_path->text(), file);
    QCOMPARE(this->lines(), lines);
    QCOMPARE(m_box->title(), u"共查询%1网址"_qs.arg(lines.size()));
    QCOMPARE(m_changes->count(), 1);
    // The text is replaced, not the memo's look: it draws as a plain text box in the memo's font.
    QVERIFY(listmemoprobe::drawsAsPlainTextBox(m_list));
}

void TestDomainList::importWithoutMark_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("lines");

    // ctest runs this once under C.UTF-8 and once under a private zh_CN.GBK locale.
    QTest::newRow("utf-8 text, utf-8 locale") << QByteArray("UTF-8") << fixture("utf8-no-mark.txt")
                                              << QStringList{u"bücher.example"_qs, u"中文.example"_qs};
    QTest::newRow("gbk text, gbk locale")
        << QByteArray("GBK") << fixture("gbk-no-mark.txt") << QStringList{u"中文.example"_qs};
    // The UTF-8 bytes come out as GBK reads them, pair by pair (ü's two bytes make one character).
    QTest::newRow("utf-8 text, gbk locale")
        << QByteArray("GBK") << fixture("utf8-no-mark.txt")
        << QStringList{u"b\u7709cher.example"_qs, u"\u6D93\uE15F\u6783.example"_qs};
}

void TestDomainList::importWithoutMark()
{
    QFETCH(QByteArray, charset);
    QFETCH(QString, file);
    QFETCH(QStringList, lines);
    // The expected lines hold for one charset only. Under UTF-8 the first row runs and the two GBK
    // rows are skipped; under GBK it is the other way round. One run alone therefore does not
    // cover the table.
    if (textimport::localeCharset() != charset)
        QSKIP("for another locale");

    importVia(file);
    QCOMPARE(m_shown.errors, QStringList());
    QCOMPARE(this->lines(), lines);
    QCOMPARE(m_box->title(), u"共查询%1网址"_qs.arg(lines.size()));
}

void TestDomainList::unchangedText_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("file");

    QTest::newRow("empty file, empty list") << QString() << fixture("empty.txt");
    QTest::newRow("mark alone, empty list") << QString() << fixture("utf8-mark-only.txt");
    // The file has CR breaks and the list LF breaks, yet they count as the same text, because
    // breaks are brought to one form before the comparison.
    QTest::newRow("cr file, same lines typed")
        << u"alpha.example\nbeta.example\n"_qs << fixture("cr-only.txt");
}

void TestDomainList::unchangedText()
{
    QFETCH(QString, before);
    QFETCH(QString, file);

    // With nothing prefilled the list has never changed, so the design caption must still stand.
    // Were the import to count again for an unchanged text, it would turn into the caption for 0
    // lines and the check below would fail.
    if (!before.isEmpty())
        prefill(before);
    else
        QCOMPARE(m_box->title(), QString::fromUtf16(designCaption));
    const QString caption = m_box->title();
    importVia(file);

    QCOMPARE(m_shown.errors, QStringList());
    QCOMPARE(m_list->toPlainText(), before);
    QCOMPARE(m_box->title(), caption);
    QCOMPARE(m_changes->count(), 0);
}

void TestDomainList::undecodableContent_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("listBefore");

    QTest::newRow("utf-8 invalid sequence") << fixture("utf8-mark-invalid.txt") << u"UTF-8"_qs << true;
    QTest::newRow("utf-8 invalid sequence, empty list")
        << fixture("utf8-mark-invalid.txt") << u"UTF-8"_qs << false;
}

void TestDomainList::undecodableContent()
{
    // Content that does not decode under its mark is reported, naming the file and the encoding,
    // and the list and its caption stay as they were (UTF-16 never fails: see importFile).
    QFETCH(QString, file);
    QFETCH(QString, encoding);
    QFETCH(bool, listBefore);

    if (listBefore) {
        importVia(fixture("two-crlf.txt"));
        m_changes->clear();
    }
    const QStringList before = lines();
    const QString caption = m_box->title();
    importVia(file);

    QCOMPARE(m_shown.errors,
             QStringList{u"Cannot read file \"%1\": its content is not valid %2."_qs.arg(file, encoding)});
    QCOMPARE(m_shown.lastCaption, u"Quorvane"_qs);
    QCOMPARE(m_path->text(), file);
    QCOMPARE(lines(), before);
    QCOMPARE(m_box->title(), listBefore ? u"共查询2网址"_qs : QString::fromUtf16(designCaption));
    QCOMPARE(m_box->title(), caption);
    QCOMPARE(m_changes->count(), 0);
}

void TestDomainList::failedOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("needsNonRoot");

    QTest::newRow("missing") << u"missing.txt"_qs << u"No such file or directory"_qs << false;
    QTest::newRow("a folder") << u"folder.txt"_qs << u"Is a directory"_qs << false;
    QTest::newRow("no permission") << u"locked.txt"_qs << u"Permission denied"_qs << true;
    // Opening a named pipe waits for a program to write to it; reading a device, for input.
    QTest::newRow("a named pipe") << u"pipe.txt"_qs << u"Not a regular file"_qs << false;
    QTest::newRow("a device") << u"/dev/null"_qs << u"Not a regular file"_qs << false;
}

void TestDomainList::failedOpen()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFETCH(bool, needsNonRoot);
    if (needsNonRoot && geteuid() == 0)
        QSKIP("root may read any file");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(u"folder.txt"_qs));
    QFile locked(dir.filePath(u"locked.txt"_qs));
    QVERIFY(locked.open(QIODevice::WriteOnly));
    locked.write("secret.example\r\n");
    locked.close();
    QVERIFY(::chmod(QFile::encodeName(locked.fileName()).constData(), 0) == 0);
    const QByteArray pipe = QFile::encodeName(dir.filePath(u"pipe.txt"_qs));
    QVERIFY(::mkfifo(pipe.constData(), 0600) == 0);

    importVia(fixture("two-crlf.txt"));
    m_changes->clear();
    const QString path = QDir::isAbsolutePath(name) ? name : dir.filePath(name);
    // Should the import wait on the pipe, a writer comes along (without waiting itself) and goes,
    // so that the test ends and fails rather than hangs.
    std::atomic<bool> imported = false;
    std::thread writer([&imported, &pipe] {
        while (!imported) {
            const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    importVia(path);
    imported = true;
    writer.join();

    QCOMPARE(m_shown.errors, QStringList{u"Cannot open file \"%1\". %2."_qs.arg(path, reason)});
    QCOMPARE(m_path->text(), path);
    QCOMPARE(lines(), (QStringList{u"alpha.example"_qs, u"beta.example"_qs}));
    QCOMPARE(m_box->title(), u"共查询2网址"_qs);
    QCOMPARE(m_changes->count(), 0);
}

void TestDomainList::cancel()
{
    importVia(fixture("two-crlf.txt"));
    m_changes->clear();
    // A path that no import could have written. If Cancel put the remembered file name back into
    // the box, this text would be lost and the check would see it.
    m_path->setText(u"typed by hand"_qs);

    importVia(std::nullopt);

    QCOMPARE(m_shown.errors, QStringList());
    QCOMPARE(m_path->text(), u"typed by hand"_qs);
    QCOMPARE(lines(), (QStringList{u"alpha.example"_qs, u"beta.example"_qs}));
    QCOMPARE(m_box->title(), u"共查询2网址"_qs);
    QCOMPARE(m_changes->count(), 0);
}

void TestDomainList::dialogRemembersPath()
{
    const QString missing = QDir::temp().filePath(u"quorvane-no-such-list"_qs);
    importVia(fixture("two-crlf.txt"));
    // A name without ".txt" is opened as typed; its failure still leaves the name for next time.
    importVia(missing);
    importVia(std::nullopt);
    importVia(std::nullopt);

    // Four openings, each showing what the one before left: first the preset mask, then the
    // imported file, then the name that failed to open, and that name again, because the Cancel in
    // between changes nothing.
    QCOMPARE(m_offered, (QStringList{u"*.txt"_qs, fixture("two-crlf.txt"), missing, missing}));
    QCOMPARE(m_shown.errors,
             QStringList{u"Cannot open file \"%1\". No such file or directory."_qs.arg(missing)});
}

void TestDomainList::dialogSettings()
{
    const OpenDialog& settings = *m_form->OpenDialog1;
    QCOMPARE(settings.Filter, u"查询文件(*.txt)|*.txt"_qs);
    QCOMPARE(settings.FileName, u"*.txt"_qs);

    QFileDialog dialog;
    // The settings are put on a dialog that is never shown, so the test reads back the real Qt
    // properties without waiting for a user.
    settings.Setup(dialog);
    QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
    // AnyFile: one file, not required to exist.
    QCOMPARE(dialog.fileMode(), QFileDialog::AnyFile);
    // The file type is shown once, as written, and the mask Qt lists by is *.txt.
    QCOMPARE(dialog.nameFilters(), QStringList{u"查询文件(*.txt)"_qs});
    QCOMPARE(dialog.selectedNameFilter(), u"查询文件(*.txt)"_qs);
    // Qt's own dialog keeps its file list in this child model. Looking there checks the mask that
    // really filters files, not just the text offered in the type box.
    auto* model = dialog.findChild<QFileSystemModel*>();
    QVERIFY(model);
    QCOMPARE(model->nameFilters(), QStringList{u"*.txt"_qs});
    QVERIFY(dialog.isSizeGripEnabled());

    // The filter string alternates text and masks, separated by "|". Masks joined by ";" become
    // blank-separated inside parentheses, and they are added to the text unless it already shows
    // those same masks.
    QCOMPARE(qtNameFilters(u"Lists|*.txt;*.lst|All|*"_qs),
             (QStringList{u"Lists (*.txt *.lst)"_qs, u"All (*)"_qs}));
    QCOMPARE(qtNameFilters(u"Lists(*.txt *.lst)|*.txt;*.lst"_qs), QStringList{u"Lists(*.txt *.lst)"_qs});
    // Masks in the text that are not the real ones stay part of the text; the real ones follow.
    QCOMPARE(qtNameFilters(u"Old(*.doc)|*.txt"_qs), QStringList{u"Old(*.doc) (*.txt)"_qs});
}

void TestDomainList::typingCounts()
{
    m_list->setFocus();
    QTest::keyClicks(m_list, u"a.example"_qs);
    QCOMPARE(m_box->title(), u"共查询1网址"_qs);

    // The break alone adds an empty last line, which is not counted.
    QTest::keyClick(m_list, Qt::Key_Return);
    QCOMPARE(m_box->title(), u"共查询1网址"_qs);
    QTest::keyClick(m_list, Qt::Key_B);
    QCOMPARE(m_box->title(), u"共查询2网址"_qs);

    // A lone line break counts 1.
    m_list->selectAll();
    // Return replaces the whole selection, so the text is a single break: one empty line that is
    // ended, and therefore counted.
    QTest::keyClick(m_list, Qt::Key_Return);
    QCOMPARE(m_list->toPlainText(), u"\n"_qs);
    QCOMPARE(m_box->title(), u"共查询1网址"_qs);
    // Without the break the list is empty and the caption says 0. The design caption does not come
    // back once the list has changed.
    QTest::keyClick(m_list, Qt::Key_Backspace);
    QCOMPARE(m_box->title(), u"共查询0网址"_qs);
}

void TestDomainList::everyBreakEndsALine_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("lines");
    const QStringList two{u"a.example"_qs, u"b.example"_qs};
    const QStringList one{u"a.example\u2028b.example"_qs};
    QTest::newRow("Shift+Enter") << "shift-enter" << two;
    QTest::newRow("Shift+keypad Enter") << "shift-keypad-enter" << two;
    // A line or paragraph separator is no line break, however it comes in.
    QTest::newRow("pasted line separator") << "paste" << one;
    QTest::newRow("typed line separator") << "type" << one;
    QTest::newRow("committed line separator") << "commit" << one;
    QTest::newRow("dropped line separator") << "drop" << one;
    QTest::newRow("imported line separator") << "import" << one;
}

void TestDomainList::everyBreakEndsALine()
{
    QFETCH(QString, how);
    QFETCH(QStringList, lines);
    m_list->setFocus();
    const QString separated = u"a.example\u2028b.example"_qs;
    if (how == "paste") {
        QGuiApplication::clipboard()->setText(separated);
        QTest::keySequence(m_list, QKeySequence::Paste);
    } else if (how == "type") {
        QTest::keyClicks(m_list, u"a.example"_qs);
        // The separator has no key of its own, so the event carries key code 0 and brings the
        // character as its text.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar::LineSeparator));
        QCoreApplication::sendEvent(m_list, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(QChar::LineSeparator));
        QCoreApplication::sendEvent(m_list, &release);
        QTest::keyClicks(m_list, u"b.example"_qs);
    } else if (how == "commit") {
        QInputMethodEvent commit;
        commit.setCommitString(separated);
        QCoreApplication::sendEvent(m_list, &commit);
    } else if (how == "drop") {
        QMimeData data;
        data.setText(separated);
        // The drop goes to the viewport, the widget that receives mouse and drag events in a
        // scroll area. The enter event comes first, as in a real drag, and the data object must
        // outlive both events.
        const QPoint at = m_list->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_list->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_list->viewport(), &drop);
    } else if (how == "import") {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"separated.txt"_qs);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The UTF-8 mark makes the outcome independent of the locale the test runs under. The
        // final CR LF ends the line and adds no counted one.
        file.write("\xEF\xBB\xBF" + separated.toUtf8() + "\r\n");
        file.close();
        importVia(path);
    } else {
        QTest::keyClicks(m_list, u"a.example"_qs);
        QTest::keyClick(m_list, how == "shift-enter" ? Qt::Key_Return : Qt::Key_Enter,
                        how == "shift-enter" ? Qt::ShiftModifier : Qt::ShiftModifier | Qt::KeypadModifier);
        QTest::keyClicks(m_list, u"b.example"_qs);
    }
    QCOMPARE(m_box->title(), u"共查询%1网址"_qs.arg(lines.size()));
    QCOMPARE(this->lines(), lines);
    QCOMPARE(m_list->LinesCount(), lines.size());
    // A break the user enters is a real one, never a separator inside the line.
    if (lines.size() == 2)
        QVERIFY(!m_list->toPlainText().contains(QChar::LineSeparator));
}

void TestDomainList::importWhileFileShrinks()
{
    // Another program cuts the file short, again and again, while it is imported: the import reads
    // whatever is there and never faults on pages that have gone.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"shrinking.txt"_qs);
    constexpr qint64 size = 4 * 1024 * 1024;
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Growing an empty file fills it with NULs, so every length the import may meet decodes to the
    // same empty list.
    QVERIFY(file.resize(size));
    std::atomic<bool> done = false;
    // The thread works on the descriptor of the open file, so the file has to stay open until the
    // thread is joined. If a truncation fails, the thread simply ends early.
    std::thread cutter([fd = file.handle(), &done] {
        while (!done.load()) {
            if (ftruncate(fd, 0) != 0 || ftruncate(fd, size) != 0)
                break;
        }
    });
    // Whether a cut falls into the middle of a read is chance, so the import is repeated. The list
    // is filled again each time, which gives every round something to replace.
    for (int i = 0; i < 20; ++i) {
        prefill(u"old.example"_qs);
        importVia(path);
    }
    // The flag must be set before the join, or the thread would never end. No check stands before
    // the join either: a failing one returns from the function, and destroying a thread that is
    // still joinable terminates the program.
    done = true;
    cutter.join();
    QCOMPARE(m_shown.errors, QStringList());
    // The file holds NULs alone, whatever length it had when read, and NULs are dropped.
    QCOMPARE(lines(), QStringList());
}

void TestDomainList::clearEmptiesResultsOnly()
{
    auto* log = m_form->findChild<TMemo*>(QStringLiteral("Memo_Log"));
    auto* results = m_form->findChild<QGroupBox*>(QStringLiteral("GroupBox2"));
    QVERIFY(log && results);
    importVia(fixture("two-crlf.txt"));
    log->AppendLine(u"alpha.example 1 2"_qs);
    log->AppendLine(u"beta.example 3 4"_qs);
    // Set by hand to a known text, so that the check below notices if clearing the result list
    // also resets its caption.
    results->setTitle(u"得到2个有排名网址"_qs);
    m_changes->clear();

    QTest::mouseClick(m_form->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);

    QCOMPARE(log->toPlainText(), QString());
    QCOMPARE(results->title(), u"得到2个有排名网址"_qs);
    QCOMPARE(lines(), (QStringList{u"alpha.example"_qs, u"beta.example"_qs}));
    QCOMPARE(m_box->title(), u"共查询2网址"_qs);
    QCOMPARE(m_path->text(), fixture("two-crlf.txt"));
    QCOMPARE(m_changes->count(), 0);
}

void TestDomainList::resultListUndo()
{
    // The result list undoes typing as any text box (a TMemo) does; the lines a run adds are not
    // edits of the user's and are not undone.
    auto* log = m_form->findChild<TMemo*>(QStringLiteral("Memo_Log"));
    QVERIFY(log);
    log->setFocus();
    QTest::keyClicks(log, u"ab"_qs);
    QCOMPARE(log->toPlainText(), u"ab"_qs);
    QTest::keySequence(log, QKeySequence::Undo);
    QCOMPARE(log->toPlainText(), QString());
    QTest::keySequence(log, QKeySequence::Redo);
    QCOMPARE(log->toPlainText(), u"ab"_qs);

    log->AppendLine(u"alpha.example 1 2"_qs);
    QCOMPARE(log->Line(1), u"alpha.example 1 2"_qs);
    // After AppendLine, undo takes back neither the added line nor the "ab" typed before it.
    QTest::keySequence(log, QKeySequence::Undo);
    QCOMPARE(log->toPlainText(), u"ab\nalpha.example 1 2"_qs);
    // The caret moves to the end first, so that "x" goes after the added line. Undo then has one
    // edit to take back and stops at the appended text.
    QTest::keyClick(log, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(log, u"x"_qs);
    QTest::keySequence(log, QKeySequence::Undo);
    QCOMPARE(log->toPlainText(), u"ab\nalpha.example 1 2"_qs);
}

void TestDomainList::listFollowsCaret()
{
    // In the window, with its font and sizes: after pastes, undo and the keys that move far, the
    // domain list stands where the result list (a QPlainTextEdit) stands, and a line being typed is
    // never cut off at the bottom.
    auto* log = m_form->findChild<TMemo*>(QStringLiteral("Memo_Log"));
    QVERIFY(log);
    const auto lines = [](int count) {
        QStringList result;
        for (int i = 0; i < count; ++i)
            result << u"site%1.example"_qs.arg(i);
        return result.join(u'\n');
    };
    // Each round starts from two empty lists, with `count` lines on the clipboard.
    const std::pair<int, const char*> rounds[] = {
        {100, "paste,ctrl+home,ctrl+end,up,pageup,ctrl+end"},
        {60, "paste,ctrl+a,delete,undo,ctrl+home,redo,undo"},
    };
    for (const auto& [count, steps] : rounds) {
        m_list->clear();
        log->Clear();
        QGuiApplication::clipboard()->setText(lines(count));
        for (const QString& step : QString::fromLatin1(steps).split(u',')) {
            int values[2];
            int i = 0;
            for (QAbstractScrollArea* box :
                 {static_cast<QAbstractScrollArea*>(m_list), static_cast<QAbstractScrollArea*>(log)}) {
                box->setFocus();
                if (step == u"paste")
                    QTest::keySequence(box, QKeySequence::Paste);
                else if (step == u"undo")
                    QTest::keySequence(box, QKeySequence::Undo);
                else if (step == u"redo")
                    QTest::keySequence(box, QKeySequence::Redo);
                else if (step == u"ctrl+a")
                    QTest::keySequence(box, QKeySequence::SelectAll);
                else if (step == u"delete")
                    QTest::keyClick(box, Qt::Key_Delete);
                else if (step == u"up")
                    QTest::keyClick(box, Qt::Key_Up);
                else if (step == u"pageup")
                    QTest::keyClick(box, Qt::Key_PageUp);
                else
                    QTest::keyClick(box, step == u"ctrl+home" ? Qt::Key_Home : Qt::Key_End,
                                    Qt::ControlModifier);
                values[i++] = box->verticalScrollBar()->value();
            }
            QVERIFY2(
                values[0] == values[1],
                qPrintable(u"%1 lines, after %2: %3 against %4"_qs.arg(count).arg(step).arg(values[0]).arg(
                    values[1])));
        }
        QVERIFY(m_list->verticalScrollBar()->value() > 0);
    }

    m_list->clear();
    m_list->setFocus();
    for (int line = 0; line < 30; ++line) {
        QTest::keyClicks(m_list, u"typed%1.example"_qs.arg(line));
        const QRect caret = m_list->cursorRect(m_list->cursorOffset());
        QVERIFY2(caret.top() >= 0 && caret.bottom() < m_list->viewport()->height(),
                 qPrintable(u"line %1: caret at %2-%3 in %4"_qs.arg(line)
                                .arg(caret.top())
                                .arg(caret.bottom())
                                .arg(m_list->viewport()->height())));
        QTest::keyClick(m_list, Qt::Key_Return);
    }
    QCOMPARE(m_box->title(), u"共查询30网址"_qs);
}

int main(int argc, char** argv)
{
    TestApplication app(argc, argv);
    keybindings::applyFromEnvironment();
    TestDomainList test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_domainlist.moc"
