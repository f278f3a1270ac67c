// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The domain list's accessible interface: what Qt's own text boxes offer assistive technology (text,
// boundaries, caret, selection, editing), over TListMemo's UTF-16 offsets. Installed once, by the
// first TListMemo.
void installListMemoAccessible();
