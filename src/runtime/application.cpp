// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/application.h"

#include "http/httpclient.h"
#include "runtime/errortext.h"
#include "runtime/messagebox.h"
#include "runtime/uisync.h"
#include "textview/widget/accessibility.h"

#include <chrono>

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), m_curl(std::make_unique<CurlGlobal>()),
      m_httpHandles(std::make_shared<HttpHandleCache>()), m_boxes(std::make_unique<MessageBoxes>()),
      m_uiSync(std::make_shared<UiSync>())
{
    // The domain list's text box is told to assistive technology as Qt's own text boxes are.
    textview::installAccessibility();
}

Application::~Application()
{
    m_uiSync->shutdown();
}

Application* Application::instance()
{
    return qobject_cast<Application*>(QCoreApplication::instance());
}

void Application::handle(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        showException(std::current_exception());
    }
}

void Application::showException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
    } catch (const std::bad_alloc&) {
        showErrorBox(QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        showErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        showErrorBox(QStringLiteral("Unknown error"));
    }
}

QWidget* Application::boxOwner() const
{
    return activeWindow();
}

void Application::showErrorBox(const QString& message)
{
    m_boxes->showError(boxOwner(), Title, errorBoxText(message));
}

void Application::showNoticeBox(const QString& text)
{
    m_boxes->showNotice(boxOwner(), Title, text);
}

void Application::setMessageBoxes(std::unique_ptr<MessageBoxes> boxes)
{
    m_boxes = std::move(boxes);
}

bool Application::endWorkers()
{
    m_uiSync->close();
    // Transfers in flight see the closed bridge from their progress callback and end early.
    return m_uiSync->waitForWorkers(std::chrono::milliseconds(300));
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // Last line of defence: handlers are wrapped by handle(), but an exception must never cross Qt.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showException(std::current_exception());
        return true;
    }
}
