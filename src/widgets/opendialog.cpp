// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/opendialog.h"

#include <QFileDialog>
#include <QFileInfo>

QStringList qtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString masks =
            parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        // Qt takes the masks from the text's last parentheses. A text that already ends in its own
        // masks, such as "查询文件(*.txt)", is shown as it is rather than with the masks twice.
        const QString& text = parts.at(i);
        if (text.endsWith(QLatin1Char('(') + masks + QLatin1Char(')')))
            filters << text;
        else
            filters << text + QStringLiteral(" (") + masks + QLatin1Char(')');
    }
    return filters;
}

void OpenDialog::Setup(QFileDialog& dialog) const
{
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile: one name, which need not exist; ExistingFile would refuse a name that does not.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(qtNameFilters(Filter));
    dialog.setSizeGripEnabled(true);
    // Native choosers may insist on an existing file in open mode; Qt's own honours AnyFile. It has no
    // read-only choice either, so there is none to hide.
    dialog.setOption(QFileDialog::DontUseNativeDialog);

    // The previous choice comes back as a full path: open its folder and preselect its name.
    const QFileInfo previous(FileName);
    if (previous.isAbsolute())
        dialog.setDirectory(previous.absolutePath());
    dialog.selectFile(previous.isAbsolute() ? previous.fileName() : FileName);
}

std::optional<QString> OpenDialog::runFileDialog(QWidget* owner, const OpenDialog& settings)
{
    QFileDialog dialog(owner);
    settings.Setup(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

bool OpenDialog::Execute(QWidget* owner, const Chooser& choose)
{
    const std::optional<QString> chosen = choose ? choose(owner, *this) : runFileDialog(owner, *this);
    if (!chosen)
        return false;
    FileName = QFileInfo(*chosen).absoluteFilePath();
    return true;
}
