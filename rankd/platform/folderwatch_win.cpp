// SPDX-License-Identifier: GPL-3.0-or-later
#include "folderwatch.h"

#include <windows.h>

#include <thread>

namespace rankd {

// Waits on a change notice and a quit event in one thread, and calls back for each notice. The
// constructor sets every field before the thread starts; the destructor signals quit and joins,
// and only then does ~Native close the handles the thread was waiting on.
struct FolderWatch::Native
{
    HANDLE change = INVALID_HANDLE_VALUE;
    HANDLE quit = nullptr;
    std::function<void()> changed;
    std::thread watcher;

    ~Native()
    {
        if (change != INVALID_HANDLE_VALUE)
            FindCloseChangeNotification(change);
        if (quit)
            CloseHandle(quit);
    }

    void run() const
    {
        const HANDLE events[] = {change, quit};
        // The lowest signalled index wins: with both signalled the callback runs once more before
        // quit, at index 1, ends the loop.
        while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
            changed();
            // Re-arms the notice; without this the next wait would not report later changes.
            if (!FindNextChangeNotification(change))
                return;
        }
    }
};

FolderWatch::FolderWatch(const std::filesystem::path& folder, const std::string&,
                         std::function<void()> changed)
    : native_(std::make_unique<Native>())
{
    auto& n = *native_;
    n.changed = std::move(changed);
    // A folder made, removed or renamed in `folder`: the notice names none, so the caller checks.
    n.change = FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_DIR_NAME);
    n.quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (n.change == INVALID_HANDLE_VALUE || !n.quit)
        return;
    n.watcher = std::thread([&n] { n.run(); });
}

FolderWatch::~FolderWatch()
{
    if (native_->watcher.joinable()) {
        SetEvent(native_->quit);
        native_->watcher.join();
    }
}

bool FolderWatch::watching() const
{
    return native_->watcher.joinable();
}

} // namespace rankd
