// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/application.h"

// The application object as the program sets it up, for test programs. Tests close windows without
// an event loop to end, so closing the last one quits nothing.
class TestApplication : public Application
{
public:
    TestApplication(int& argc, char** argv) : Application(argc, argv)
    {
        Title = QStringLiteral("Quorvane");
        setQuitOnLastWindowClosed(false);
    }
};
