// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "testapplication.h"
#include "window/unit1.h"

#include <QObject>
#include <QTest>

#include <memory>

// What every test of the window sets up: boxes recorded afresh, the real window built (and shown,
// where the test draws or clicks), its controls found by object name.
class WindowTest : public QObject
{
protected:
    // Call from init(); `show` also waits until the window is on screen.
    void createForm(bool show)
    {
        TestApplication::instance()->recordBoxes();
        m_form = std::make_unique<TForm1>();
        if (show) {
            m_form->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        }
    }
    // Call from cleanup().
    void destroyForm() { m_form.reset(); }

    // A missing control is a broken test, not a failed check.
    template <typename T> T* control(const char* name) const
    {
        T* found = m_form->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }

    const RecordingBoxes::Shown& m_shown = TestApplication::instance()->shown();
    std::unique_ptr<TForm1> m_form;
};
