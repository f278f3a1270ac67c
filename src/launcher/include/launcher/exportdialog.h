// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QProcess>
#include <QStringList>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

// 导出排名表: picks domain lists and an output file, runs quorvane-export on them with its progress
// and 取消, and ends with 打开文件夹. The lists are looked up in the rank data the service would
// serve, by the exporter itself; no service need run.
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    ExportDialog(QString exporter, QStringList lists, QWidget* parent = nullptr);
    ~ExportDialog() override;

    bool exporting() const { return m_process.state() != QProcess::NotRunning; }
    QString statusText() const;
    QString outputPath() const;

signals:
    void finishedExport(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The dialog from top to bottom: the intro, the lists, the output file, the option, the
    // progress and the buttons; then what each control does.
    void buildLayout();
    QHBoxLayout* buildListRow();
    QHBoxLayout* buildOutputRow();
    void buildProgress();
    QHBoxLayout* buildButtons();
    void connectControls();
    void addLists(const QStringList& files);
    void chooseLists();
    void chooseOutput();
    void removeSelected();
    void start();
    void cancel();
    void readProgress();
    void readErrors();
    void exporterFinished();
    void openFolder();
    void showIdle();
    void showResult(const QString& text, bool ok);
    void fitHeight();

    QString m_exporter;
    QProcess m_process;
    bool m_cancelled = false;
    bool m_done = false;
    bool m_outputChosen = false;
    QString m_failure;
    QString m_summary;
    QByteArray m_errors; // of standard error, past its last whole line

    QLabel* m_intro = nullptr;
    QListWidget* m_lists = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QLabel* m_outputLabel = nullptr;
    QLineEdit* m_output = nullptr;
    QPushButton* m_browse = nullptr;
    QCheckBox* m_rankedOnly = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_openFolder = nullptr;
    QPushButton* m_close = nullptr;
};

// The output a list suggests: beside it, its name with .xlsx, and " (2)", " (3)" ... before the
// extension while such a file is there already.
QString defaultOutputFor(const QString& list);

// What the exporter's exit code means to a user, in Chinese.
QString exportFailureReason(int exitCode);
