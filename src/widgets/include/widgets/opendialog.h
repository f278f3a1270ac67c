// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

// The import dialog's settings and the chosen file.
class OpenDialog
{
public:
    // The name shown at the next opening; after a choice, the chosen full path.
    QString FileName = QStringLiteral("*.txt");
    // Pairs of shown text and mask, separated by "|".
    QString Filter = QStringLiteral("查询文件(*.txt)|*.txt");

    // Asked for a file name in place of the dialog; nullopt means cancelled.
    using Chooser = std::function<std::optional<QString>(QWidget* owner, const OpenDialog& settings)>;

    // Shows the dialog modally; true and FileName set to the full path when the user chose a file.
    // A `choose` given answers instead, so that a test's import never waits on a modal dialog.
    bool Execute(QWidget* owner, const Chooser& choose = {});

    // Puts the settings onto a file dialog: open mode, one file that need not exist, the filter and
    // the current FileName.
    void Setup(QFileDialog& dialog) const;

private:
    static std::optional<QString> runFileDialog(QWidget* owner, const OpenDialog& settings);
};

// "Text|mask|Text|mask" as Qt's name filters: "Text (mask)", masks split at ";" joined by blanks;
// a text that already ends in "(mask)" is taken as it is.
QStringList qtNameFilters(const QString& filter);
