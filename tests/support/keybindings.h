// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QGuiApplication>
#include <QKeySequence>
#include <QtGlobal>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformtheme.h>

#include <memory>

// Key tests run twice: with the offscreen platform's key bindings (Windows') and with X11's, the
// bindings the tool's Linux users have. Qt takes the bindings from the platform theme's keyboard
// scheme, so a theme that answers X11's scheme and hands everything else to the platform's own
// theme gives a headless test exactly the bindings of an X11 desktop, whatever the machine runs.
namespace keybindings {

class SchemeTheme : public QPlatformTheme
{
public:
    SchemeTheme(QPlatformTheme* base, KeyboardSchemes scheme) : m_base(base), m_scheme(scheme) {}

    QVariant themeHint(ThemeHint hint) const override
    {
        return hint == KeyboardScheme ? QVariant(int(m_scheme)) : m_base->themeHint(hint);
    }
    const QPalette* palette(Palette type) const override { return m_base->palette(type); }
    const QFont* font(Font type) const override { return m_base->font(type); }
    Appearance appearance() const override { return m_base->appearance(); }
    bool usePlatformNativeDialog(DialogType type) const override
    {
        return m_base->usePlatformNativeDialog(type);
    }
    QPlatformDialogHelper* createPlatformDialogHelper(DialogType type) const override
    {
        return m_base->createPlatformDialogHelper(type);
    }
    QPlatformMenuItem* createPlatformMenuItem() const override { return m_base->createPlatformMenuItem(); }
    QPlatformMenu* createPlatformMenu() const override { return m_base->createPlatformMenu(); }
    QPlatformMenuBar* createPlatformMenuBar() const override { return m_base->createPlatformMenuBar(); }
    QPixmap standardPixmap(StandardPixmap sp, const QSizeF& size) const override
    {
        return m_base->standardPixmap(sp, size);
    }
    QIconEngine* createIconEngine(const QString& iconName) const override
    {
        return m_base->createIconEngine(iconName);
    }
    QString standardButtonText(int button) const override { return m_base->standardButtonText(button); }

private:
    // Qt deletes the theme in place when the application goes, and this one the platform's with it.
    std::unique_ptr<QPlatformTheme> m_base;
    KeyboardSchemes m_scheme;
};

// Whether this run of the test program uses X11's key bindings (ctest's second entry of a key test).
inline bool x11()
{
    return qgetenv("QUORVANE_TEST_KEY_BINDINGS") == "x11";
}

// Call once, after the application object exists: puts X11's key bindings in place when this run
// asks for them. A run that asked for them and did not get them stops, rather than test the
// offscreen bindings twice.
inline void applyFromEnvironment()
{
    if (!x11())
        return;
    QPlatformTheme*& theme = QGuiApplicationPrivate::platform_theme;
    theme = new SchemeTheme(theme, QPlatformTheme::X11KeyboardScheme);
    if (QKeySequence::keyBindings(QKeySequence::DeleteEndOfLine) !=
        QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_K)})
        qFatal("X11's key bindings could not be put in place");
}

} // namespace keybindings
