// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/exportdialog.h"

#include "launcher/childlife.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>

// Runs a separate exporter program over the user's domain lists and shows its progress and outcome
// in a dialog. The constructor builds the controls, connects the process's signals, adds the given
// lists and shows the idle state. start() turns the controls into arguments and launches the
// process; standard output then feeds readProgress() and standard error readErrors().
// exporterFinished() drains both, judges the run and hands the verdict to showResult(), which
// unlocks what start() locked. The flags and texts of a run are shared by these steps, so start()
// clears them before launching.
QString defaultOutputFor(const QString& list)
{
    const QFileInfo info(list);
    const QDir folder = info.absoluteDir();
    // Only the last suffix is cut, so "a.b.txt" gives "a.b". A name such as ".txt" has an empty
    // base, and the whole file name stands in for it.
    const QString base = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    QString name = base + QStringLiteral(".xlsx");
    // Numbering starts at 2: with "sites.xlsx" and "sites (2).xlsx" already there, "sites.txt"
    // gets "sites (3).xlsx". Nothing is created here, so the name is only a suggestion.
    for (int n = 2; folder.exists(name); ++n)
        name = QStringLiteral("%1 (%2).xlsx").arg(base).arg(n);
    return QDir::toNativeSeparators(folder.filePath(name));
}

// The codes are a contract with the exporter, so a new one there needs a case here. Code 1, which
// exporterFinished() also uses for a crash, falls to the default text, which names no cause.
QString exportFailureReason(int exitCode)
{
    switch (exitCode) {
    case 2:
        return QStringLiteral("导出的设置有误。");
    case 3:
        return QStringLiteral("无法读取列表文件：文件不存在、是文件夹，或没有读取权限。");
    case 4:
        return QStringLiteral("列表文件不是文本文件。请选择每行一个域名的 .txt 文件。");
    case 5:
        return QStringLiteral("无法写入所选的文件夹，请另选保存位置。");
    case 6:
        return QStringLiteral("磁盘空间不足，没有写出文件。请清理磁盘或另选保存位置。");
    default:
        return QStringLiteral("导出未能完成。");
    }
}

ExportDialog::ExportDialog(QString exporter, QStringList lists, QWidget* parent)
    : QDialog(parent), m_exporter(std::move(exporter))
{
    setWindowTitle(QStringLiteral("导出排名表"));
    buildLayout();
    dieWithLauncher(m_process);
    // Its progress comes on standard output, its messages on standard error.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &ExportDialog::readProgress);
    connect(&m_process, &QProcess::readyReadStandardError, this, &ExportDialog::readErrors);
    connect(&m_process, &QProcess::finished, this, &ExportDialog::exporterFinished);
    // A process that fails to start never emits finished, so this is where such a run ends and the
    // controls are unlocked. A crash does emit finished and is left to exporterFinished(), or it
    // would be reported twice.
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            showResult(QStringLiteral("无法启动导出程序：") + m_process.errorString(), false);
    });
    // The lists go in before showIdle(), which looks at their count to decide whether to ask for
    // some.
    addLists(lists);
    showIdle();
}

// Gives a running exporter up to five seconds to clean up. The wait can emit the process's
// signals, so exporterFinished() may run from here while the members still exist; m_cancelled is
// set first so that it takes its cancelled branch.
ExportDialog::~ExportDialog()
{
    if (exporting()) {
        m_cancelled = true;
        askToStop(m_process);
        m_process.waitForFinished(5000);
    }
}

void ExportDialog::buildLayout()
{
    m_intro =
        new QLabel(QStringLiteral("把域名列表（.txt，每行一个域名）中每一行的世界排名、中国排名和各国 CrUX "
                                  "分档导出为表格，一行对应列表中的一行，顺序不变。排名取自本机的排名数据，"
                                  "无需联网。"),
                   this);
    m_intro->setObjectName(QStringLiteral("intro"));
    m_intro->setWordWrap(true);
    // The controls are created from top to bottom because Qt's default Tab order follows creation
    // order.
    QHBoxLayout* listRow = buildListRow();
    QHBoxLayout* outputRow = buildOutputRow();
    m_rankedOnly = new QCheckBox(QStringLiteral("只导出有排名的网站"), this);
    m_rankedOnly->setObjectName(QStringLiteral("rankedOnly"));
    buildProgress();
    QHBoxLayout* buttons = buildButtons();

    // The rows come back without a parent; addLayout() makes this layout their owner. Only the
    // list row has a stretch, so it takes the extra height when the dialog grows.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_intro);
    layout->addLayout(listRow, 1);
    layout->addLayout(outputRow);
    layout->addWidget(m_rankedOnly);
    layout->addWidget(m_bar);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    // Wide enough for a path, as high as its texts need at any scale.
    setMinimumWidth(fontMetrics().averageCharWidth() * 60);
    connectControls();
}

QHBoxLayout* ExportDialog::buildListRow()
{
    m_lists = new QListWidget(this);
    m_lists->setObjectName(QStringLiteral("lists"));
    m_lists->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lists->setMinimumHeight(m_lists->fontMetrics().height() * 5);
    m_add = new QPushButton(QStringLiteral("添加列表…"), this);
    m_add->setObjectName(QStringLiteral("add"));
    m_remove = new QPushButton(QStringLiteral("移除"), this);
    m_remove->setObjectName(QStringLiteral("remove"));

    auto* listButtons = new QVBoxLayout;
    listButtons->addWidget(m_add);
    listButtons->addWidget(m_remove);
    listButtons->addStretch();
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(m_lists, 1);
    listRow->addLayout(listButtons);
    return listRow;
}

QHBoxLayout* ExportDialog::buildOutputRow()
{
    m_outputLabel = new QLabel(QStringLiteral("保存为："), this);
    m_output = new QLineEdit(this);
    m_output->setObjectName(QStringLiteral("output"));
    m_outputLabel->setBuddy(m_output);
    m_browse = new QPushButton(QStringLiteral("浏览…"), this);
    m_browse->setObjectName(QStringLiteral("browse"));

    auto* outputRow = new QHBoxLayout;
    outputRow->addWidget(m_outputLabel);
    outputRow->addWidget(m_output, 1);
    outputRow->addWidget(m_browse);
    return outputRow;
}

void ExportDialog::buildProgress()
{
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progress"));
    // Progress is counted in thousandths, not rows, so a row count of any size fits the bar's int
    // range.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    // Lets the user copy a path or a failure message out of the status.
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

QHBoxLayout* ExportDialog::buildButtons()
{
    m_export = new QPushButton(QStringLiteral("导出"), this);
    m_export->setObjectName(QStringLiteral("export"));
    m_export->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_openFolder = new QPushButton(QStringLiteral("打开文件夹"), this);
    m_openFolder->setObjectName(QStringLiteral("openFolder"));
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    m_close->setObjectName(QStringLiteral("close"));

    // All four buttons share one row for the dialog's whole life; showIdle(), start() and
    // showResult() choose which of them are seen.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto* button : {m_export, m_cancel, m_openFolder, m_close})
        buttons->addWidget(button);
    return buttons;
}

void ExportDialog::connectControls()
{
    connect(m_add, &QPushButton::clicked, this, &ExportDialog::chooseLists);
    connect(m_remove, &QPushButton::clicked, this, &ExportDialog::removeSelected);
    connect(m_browse, &QPushButton::clicked, this, &ExportDialog::chooseOutput);
    connect(m_export, &QPushButton::clicked, this, &ExportDialog::start);
    connect(m_cancel, &QPushButton::clicked, this, &ExportDialog::cancel);
    connect(m_openFolder, &QPushButton::clicked, this, &ExportDialog::openFolder);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    // textEdited comes from the user's typing and not from setText(), so a name suggested by
    // addLists() does not count as chosen.
    connect(m_output, &QLineEdit::textEdited, this, [this] { m_outputChosen = true; });
    connect(m_lists, &QListWidget::itemSelectionChanged, this,
            [this] { m_remove->setEnabled(!exporting() && !m_lists->selectedItems().isEmpty()); });
}

QString ExportDialog::statusText() const
{
    return m_status->text();
}

// The field shows native separators, while Qt's file functions and the exporter's arguments get
// forward slashes. Each reader of the path goes through here, so surrounding blanks are dropped
// everywhere alike.
QString ExportDialog::outputPath() const
{
    return QDir::fromNativeSeparators(m_output->text().trimmed());
}

// Also called with no files, by removeSelected() and after a dismissed file dialog, just to
// refresh the suggested output and the export button. Paths are made absolute, and the item's text
// is their only store: start() reads them back from it. A file added twice is listed and exported
// twice.
void ExportDialog::addLists(const QStringList& files)
{
    for (const auto& file : files)
        m_lists->addItem(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
    // The output follows the first list until the user names one.
    if (!m_outputChosen && m_lists->count() > 0)
        m_output->setText(defaultOutputFor(QDir::fromNativeSeparators(m_lists->item(0)->text())));
    m_export->setEnabled(m_lists->count() > 0);
}

void ExportDialog::chooseLists()
{
    const auto files = QFileDialog::getOpenFileNames(this, QStringLiteral("选择域名列表"), QString(),
                                                     QStringLiteral("域名列表 (*.txt);;所有文件 (*)"));
    addLists(files);
}

void ExportDialog::chooseOutput()
{
    // Goes in as the filter to preselect and comes back as the one the user picked, which decides
    // the extension below.
    QString selected = outputPath().endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)
                           ? QStringLiteral("CSV 文件 (*.csv)")
                           : QStringLiteral("Excel 表格 (*.xlsx)");
    const auto file =
        QFileDialog::getSaveFileName(this, QStringLiteral("保存排名表"), outputPath(),
                                     QStringLiteral("Excel 表格 (*.xlsx);;CSV 文件 (*.csv)"), &selected);
    if (file.isEmpty())
        return;
    // A name typed without a known extension gets that of the filter: "ranks" under the CSV filter
    // becomes "ranks.csv", and "ranks.v1" under the Excel one "ranks.v1.xlsx".
    QString chosen = file;
    if (!chosen.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) &&
        !chosen.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        chosen += selected.contains(QLatin1String("csv")) ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    m_output->setText(QDir::toNativeSeparators(chosen));
    // Set by hand, since setText() does not emit textEdited.
    m_outputChosen = true;
}

void ExportDialog::removeSelected()
{
    // Deleting an item also takes it out of its list widget, so the count below is already the new
    // one.
    qDeleteAll(m_lists->selectedItems());
    // Once the list is empty the user's output name is forgotten, and the next list added suggests
    // its own again.
    m_outputChosen = m_outputChosen && m_lists->count() > 0;
    addLists({});
}

void ExportDialog::showIdle()
{
    m_bar->hide();
    m_cancel->hide();
    m_openFolder->hide();
    m_export->show();
    m_close->show();
    m_status->setText(m_lists->count() > 0 ? QString() : QStringLiteral("请先添加要导出的域名列表文件。"));
    // An empty label would still take up a line of the layout, so it is hidden.
    m_status->setVisible(!m_status->text().isEmpty());
    fitHeight();
}

void ExportDialog::start()
{
    QString output = outputPath();
    if (m_lists->count() == 0) {
        showResult(QStringLiteral("请先添加要导出的域名列表文件。"), false);
        return;
    }
    if (!output.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) &&
        !output.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        output += QStringLiteral(".xlsx");
        // The completed name goes back into the field because exporterFinished() and openFolder()
        // read it from there, not from this variable.
        m_output->setText(QDir::toNativeSeparators(output));
    }
    // Gives for example "a.txt b.txt -o out.xlsx --progress=lines", the lists in the order shown.
    // QProcess passes each argument whole, so paths with spaces need no quoting.
    QStringList args;
    for (int i = 0; i < m_lists->count(); ++i)
        args << QDir::fromNativeSeparators(m_lists->item(i)->text());
    args << QStringLiteral("-o") << output << QStringLiteral("--progress=lines");
    if (m_rankedOnly->isChecked())
        args << QStringLiteral("--ranked-only");
    // Left over from an earlier run, m_done could make a failed export look finished, and
    // m_cancelled would silence the progress of this one.
    m_cancelled = false;
    m_done = false;
    m_failure.clear();
    m_summary.clear();
    m_errors.clear();
    for (auto* w : std::initializer_list<QWidget*>{m_export, m_close, m_openFolder})
        w->hide();
    // Locked until showResult(), so that the output field still names this run's file when it
    // ends.
    for (auto* w :
         std::initializer_list<QWidget*>{m_lists, m_add, m_remove, m_output, m_browse, m_rankedOnly})
        w->setEnabled(false);
    // cancel() disables the button, so a run after a cancelled one has to enable it again.
    m_cancel->setEnabled(true);
    m_cancel->show();
    m_bar->setValue(0);
    m_bar->show();
    m_status->setText(QStringLiteral("正在读取列表和排名数据…"));
    m_status->show();
    fitHeight();
    m_process.start(m_exporter, args);
}

// Does nothing when no export runs, so closeEvent() can call it unconditionally. It only asks: the
// result is shown by exporterFinished() once the process has really ended.
void ExportDialog::cancel()
{
    if (!exporting())
        return;
    m_cancelled = true;
    m_cancel->setEnabled(false);
    m_status->setText(QStringLiteral("正在取消…"));
    // The exporter removes its unfinished file and exits.
    askToStop(m_process);
}

// Takes whole lines only; a partial one waits in the process's buffer for the next signal. After a
// cancel the lines are still drained but ignored, so that they do not overwrite the cancelling
// text.
void ExportDialog::readProgress()
{
    while (m_process.canReadLine()) {
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (m_cancelled)
            continue;
        if (line.startsWith(QLatin1String("rows "))) {
            const auto parts = line.split(u' ');
            const qint64 done = parts.value(1).toLongLong();
            const qint64 total = parts.value(2).toLongLong();
            // "rows 250 1000" sets the bar to 250 and "rows 1 3" to 333. The product is 64-bit, so
            // large counts do not overflow. A missing or unreadable total reads as 0 and shows a
            // full bar instead of dividing by zero.
            m_bar->setValue(total > 0 ? int(1000 * done / total) : 1000);
            m_status->setText(QStringLiteral("正在导出：第 %1 行，共 %2 行…").arg(done).arg(total));
        } else if (line.startsWith(QLatin1String("done "))) {
            m_done = true;
        } else if (line.startsWith(QLatin1String("failed "))) {
            m_failure = line.mid(7);
        }
    }
}

void ExportDialog::readErrors()
{
    // The exporter's messages go where the launcher's go; its summary line is shown too. Lines may
    // come in pieces: only whole ones are looked at.
    const QByteArray text = m_process.readAllStandardError();
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
    m_errors += text;
    qsizetype end = 0;
    while ((end = m_errors.indexOf('\n')) >= 0) {
        // Decoded only once the line is whole, because a piece could end in the middle of a UTF-8
        // character.
        const QString line = QString::fromUtf8(m_errors.left(end));
        m_errors.remove(0, end + 1);
        if (line.startsWith(QLatin1String("quorvane-export: wrote ")))
            m_summary = line;
    }
}

void ExportDialog::exporterFinished()
{
    // What the exporter wrote last may not have been read when it is found to have ended.
    readProgress();
    readErrors();
    // A cancel outranks the exit code, so the user's own stop is not shown as a failure.
    if (m_cancelled) {
        showResult(QStringLiteral("已取消导出，没有写出文件。"), false);
        return;
    }
    // After a crash exitCode() means nothing, so 1 stands in and gets the general failure text.
    const int code = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : 1;
    // Success takes both signs: the "done" line and exit code 0.
    if (!m_done || code != 0) {
        QString text = QStringLiteral("导出失败。") + exportFailureReason(code);
        if (!m_failure.isEmpty())
            text += QStringLiteral("\n") + m_failure;
        showResult(text, false);
        return;
    }
    m_bar->setValue(1000);
    QString text = QStringLiteral("已导出到 %1").arg(QDir::toNativeSeparators(outputPath()));
    // "quorvane-export: wrote N rows (R ranked, ...) of L lines to ..."
    const auto words = m_summary.split(u' ');
    // "quorvane-export: wrote 120 rows (95 ranked, ..." splits into words where number 2 is "120"
    // and number 4 is "(95"; mid(1) drops the bracket. Without a summary line the export still
    // counts as done, and only the counts are left out.
    if (words.size() > 4)
        text += QStringLiteral("：共 %1 行，其中 %2 行有排名。").arg(words.value(2), words.value(4).mid(1));
    showResult(text, true);
}

void ExportDialog::openFolder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(outputPath()).absolutePath()));
}

// Every run ends here, as does a start() without lists. The controls are unlocked before
// finishedExport is emitted, so a receiver finds the dialog in its final state.
void ExportDialog::showResult(const QString& text, bool ok)
{
    m_status->setText(text);
    m_status->show();
    m_cancel->hide();
    m_bar->setVisible(ok);
    for (auto* w : std::initializer_list<QWidget*>{m_lists, m_add, m_output, m_browse, m_rankedOnly})
        w->setEnabled(true);
    // Kept out of the loop above because it also needs a selection.
    m_remove->setEnabled(!m_lists->selectedItems().isEmpty());
    m_openFolder->setVisible(ok);
    m_export->setVisible(!ok);
    m_export->setText(ok ? QStringLiteral("导出") : QStringLiteral("重新导出"));
    m_close->show();
    // The export button is hidden after a success, so Enter goes to the one that opens the folder.
    if (ok)
        m_openFolder->setDefault(true);
    fitHeight();
    emit finishedExport(ok);
}

void ExportDialog::fitHeight()
{
    // A wrapped text's height depends on the width, which a layout's minimum size does not follow:
    // the dialog is kept as high as its texts need at the width it has.
    layout()->activate();
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                     : layout()->totalMinimumSize().height();
    // The minimum follows the texts both ways, but the dialog itself is only ever grown, so a
    // height the user has chosen is not taken back.
    setMinimumHeight(needed);
    if (height() < needed)
        resize(width(), needed);
}

void ExportDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Only a new width can change how the texts wrap. The fit waits for the event loop so that it
    // does not resize the dialog inside its own resize event, and with this as context it is
    // dropped if the dialog goes first.
    if (event->oldSize().width() != event->size().width())
        QTimer::singleShot(0, this, &ExportDialog::fitHeight);
}

void ExportDialog::closeEvent(QCloseEvent* event)
{
    // The close is not held up until the exporter ends; if it still runs when the dialog is
    // destroyed, the destructor waits for it.
    cancel();
    QDialog::closeEvent(event);
}
