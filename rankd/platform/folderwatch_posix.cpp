// SPDX-License-Identifier: GPL-3.0-or-later
#include "folderwatch.h"

#include "uniquefd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace rankd {

// Waits on an inotify descriptor and an eventfd together, in one thread that calls back when the
// wanted name appears in the folder. The constructor fills these fields before it starts the
// thread, which then reads them without a lock, so nothing may change them while it runs. The
// destructor writes to the eventfd and joins before the fields go. Where setup fails no thread
// starts, and that is what watching() reports.
struct FolderWatch::Native
{
    common::UniqueFd notify;
    common::UniqueFd quit; // an eventfd: written to end the watching thread
    std::string name;
    std::function<void()> changed;
    std::thread watcher;

    // True when `name` came into place among the events read.
    bool cameIntoPlace(const char* buffer, ssize_t length) const
    {
        bool seen = false;
        for (const char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0 && name == event->name)
                seen = true;
            // The length counts the NULs that pad the name, so the step lands on the next header:
            // 16 bytes of header and a length of 16 advance 32.
            at += sizeof(inotify_event) + event->len;
        }
        return seen;
    }

    void run() const
    {
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            pollfd fds[] = {{notify.get(), POLLIN, 0}, {quit.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue;
            // Looked at before the events, so once the end is asked for no further change is
            // reported.
            if (fds[1].revents)
                return;
            const ssize_t length = ::read(notify.get(), buffer, sizeof buffer);
            if (length > 0 && cameIntoPlace(buffer, length))
                changed();
        }
    }
};

FolderWatch::FolderWatch(const std::filesystem::path& folder, const std::string& name,
                         std::function<void()> changed)
    : native_(std::make_unique<Native>())
{
    auto& n = *native_;
    n.notify = common::UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    n.quit = common::UniqueFd(::eventfd(0, EFD_CLOEXEC));
    n.name = name;
    n.changed = std::move(changed);
    if (!n.notify || !n.quit ||
        ::inotify_add_watch(n.notify.get(), folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        n.notify = common::UniqueFd();
        return;
    }
    n.watcher = std::thread([&n] { n.run(); });
}

FolderWatch::~FolderWatch()
{
    if (native_->watcher.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(native_->quit.get(), &one, sizeof one);
        // Waits for a callback still running; the callback must therefore not destroy its own
        // watch.
        native_->watcher.join();
    }
}

bool FolderWatch::watching() const
{
    return native_->watcher.joinable();
}

} // namespace rankd
