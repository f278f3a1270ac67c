// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/messagebox.h"

#include <QMessageBox>
#include <QPushButton>

MessageBoxes::~MessageBoxes() = default;

namespace {
void showBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    // Qt's Chinese translation would rename the button; it reads "OK" whatever the language.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}
} // namespace

void MessageBoxes::showError(QWidget* owner, const QString& caption, const QString& text)
{
    showBox(owner, QMessageBox::Critical, caption, text);
}

void MessageBoxes::showNotice(QWidget* owner, const QString& caption, const QString& text)
{
    showBox(owner, QMessageBox::NoIcon, caption, text);
}
