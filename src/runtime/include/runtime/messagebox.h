// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

// The two standard boxes of the tool. Tests install their own implementation so that no test ever
// blocks on a modal box.
class MessageBoxes
{
public:
    virtual ~MessageBoxes();
    // Modal box with the error icon and one OK button; `text` is shown as given.
    virtual void showError(QWidget* owner, const QString& caption, const QString& text);
    // Modal box without an icon and one OK button.
    virtual void showNotice(QWidget* owner, const QString& caption, const QString& text);
};
