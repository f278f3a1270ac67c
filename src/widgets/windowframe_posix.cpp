// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/windowframe.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#endif

void keepFrameFixed(QWidget* window)
{
#if QT_CONFIG(xcb)
    if (window->minimumSize() != window->maximumSize() || !window->windowHandle())
        return;
    // Other platforms may answer as X11 too (offscreen's, for its OpenGL), without a connection.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != u"xcb" || !x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    // The Motif names, as Qt's xcb plugin writes them: flags, functions, decorations and two more.
    constexpr quint32 hasFunctions = 1u << 0, hasDecorations = 1u << 1;
    constexpr quint32 allFunctions = 1u << 0, resize = 1u << 1, maximize = 1u << 4;
    constexpr quint32 allDecorations = 1u << 0, resizeHandle = 1u << 2, maximizeButton = 1u << 6;
    constexpr char name[] = "_MOTIF_WM_HINTS";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, id, atom->atom, atom->atom, 0, 5),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 5 * 4)
        return;
    std::array<quint32, 5> hints;
    std::memcpy(hints.data(), xcb_get_property_value(reply.get()), sizeof hints);
    // With the "all" bit set, the bits listed are the ones left out.
    if (hints[0] & hasFunctions)
        hints[1] =
            (hints[1] & allFunctions) ? (hints[1] | resize | maximize) : (hints[1] & ~(resize | maximize));
    if (hints[0] & hasDecorations)
        hints[2] = (hints[2] & allDecorations) ? (hints[2] | resizeHandle | maximizeButton)
                                               : (hints[2] & ~(resizeHandle | maximizeButton));
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom->atom, atom->atom, 32, 5, hints.data());
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}
