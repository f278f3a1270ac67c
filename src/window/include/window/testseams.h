// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/opendialog.h"

#include <functional>
#include <memory>

class T1;
class TListMemo;
class TMemo;

// What a test puts in place of what it cannot let happen for real, all in one place: the answer of
// the import's modal file dialog, and the making of a run's workers (to have thread creation fail).
// The window takes them with TForm1::setTestSeams; an empty member leaves the real one in place.
// (Each has an initialiser so that a test names only the one it sets.)
struct TestSeams
{
    OpenDialog::Chooser chooseFile = {};
    std::function<std::weak_ptr<T1>(TListMemo* M1, TMemo* M2, int Num)> newWorker = {};
};
