// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/folderwatch.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace rankd {

// Notices a new set put in place of the downloaded lists, by any update (the launcher's dialog,
// the desktop action's, the monthly timer's, one from a terminal), and asks for a reload, as
// SIGHUP does. A change that leaves the set as it was (another folder made beside it) asks
// nothing.
class SetWatch
{
public:
    SetWatch(const std::filesystem::path& lists, std::function<void()> reload);

    bool watching() const { return watch_.watching(); }

private:
    void changed();

    std::filesystem::path lists_;
    std::function<void()> reload_;
    std::mutex mutex_;
    std::string seen_; // what the set in place looked like at the last look
    FolderWatch watch_;
};

// What tells one set from the next: its info.txt and its index's size and time.
std::string setSignature(const std::filesystem::path& lists);

} // namespace rankd
