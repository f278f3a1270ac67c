// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/windowframe.h"

void keepFrameFixed(QWidget*)
{
    // Qt gives a window of fixed size a frame that cannot be resized there by itself.
}
