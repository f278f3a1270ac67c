// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recordingboxes.h"
#include "runtime/application.h"
#include "runtime/messagebox.h"

#include <memory>

// The application object as the program sets it up, for test programs. Tests close windows without
// an event loop to end, so closing the last one quits nothing. The error and notice boxes are
// recorded, never shown.
class TestApplication : public Application
{
public:
    TestApplication(int& argc, char** argv) : Application(argc, argv)
    {
        Title = QStringLiteral("Quorvane");
        setQuitOnLastWindowClosed(false);
        recordBoxes();
    }
    ~TestApplication() override
    {
        // The recording boxes refer to m_shown, which goes before the base class.
        setMessageBoxes(std::make_unique<MessageBoxes>());
    }

    static TestApplication* instance() { return static_cast<TestApplication*>(Application::instance()); }

    // Puts recording boxes in place (again, after a test opened real ones) with nothing recorded.
    void recordBoxes()
    {
        m_shown = {};
        setMessageBoxes(std::make_unique<RecordingBoxes>(m_shown));
    }
    const RecordingBoxes::Shown& shown() const { return m_shown; }

private:
    RecordingBoxes::Shown m_shown;
};
