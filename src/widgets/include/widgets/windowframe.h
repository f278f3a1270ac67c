// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// A window of fixed size keeps its frame fixed too: on X11, Qt's Motif hints offer the window
// manager resizing (and a resize handle) whatever the size limits say, so they are taken out of
// them. Call once the native window exists and before it is mapped (from showEvent); on other
// platforms, and on X11 without those hints, it does nothing.
void keepFrameFixed(QWidget* window);
