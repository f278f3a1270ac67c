// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// A label that reports a click of the left mouse button, for labels that act as links.
class TLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A panel of a status bar. Its size comes from the bar, not from its text: a run changes the text many
// times a second, and a text-sized panel would have the bar measure it and lay itself out each time.
class StatusPanel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    // One line of this font high, and no width of its own: the bar stretches the panel.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
