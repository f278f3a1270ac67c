// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class MessageBoxes;
class UiSync;
class CurlGlobal;
class HttpHandleCache;

// The silent kind of failure: it ends a handler without showing anything.
class EAbort : public std::exception
{
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// The application object: the title shown by both standard boxes, the one place where a failure that
// escapes an event handler is shown, and the bridge that worker threads use to reach the UI thread.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* instance();

    QString Title;

    // Runs an event handler; a failure that escapes it is shown in the error box and the program goes on.
    void handle(const std::function<void()>& handler);
    void showException(std::exception_ptr error);

    // The error box, with the full-stop rule applied to `message`.
    void showErrorBox(const QString& message);
    // The notice box: the text unchanged, no icon.
    void showNoticeBox(const QString& text);

    // Lets tests record boxes instead of showing modal ones.
    void setMessageBoxes(std::unique_ptr<MessageBoxes> boxes);

    std::shared_ptr<UiSync> uiSync() const { return m_uiSync; }
    // What the look-ups share between them to save on set-up; freed before libcurl's global state.
    std::shared_ptr<HttpHandleCache> httpHandles() const { return m_httpHandles; }

    // After the event loop: refuse every worker call, then give workers a moment to leave.
    // Returns true when none is left running.
    bool endWorkers();

    bool notify(QObject* receiver, QEvent* event) override;

private:
    QWidget* boxOwner() const;

    std::unique_ptr<CurlGlobal> m_curl;
    std::shared_ptr<HttpHandleCache> m_httpHandles;
    std::unique_ptr<MessageBoxes> m_boxes;
    std::shared_ptr<UiSync> m_uiSync;
};
