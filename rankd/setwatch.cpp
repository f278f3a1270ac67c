// SPDX-License-Identifier: GPL-3.0-or-later
#include "setwatch.h"

#include "rankindex.h"

#include <fstream>
#include <sstream>

namespace rankd {
namespace {

// The folder the lists are in, made if missing, so that the first download can be seen too.
std::filesystem::path watchedFolder(const std::filesystem::path& lists)
{
    // A failure is ignored; the path is returned either way.
    std::error_code ec;
    std::filesystem::create_directories(lists.parent_path(), ec);
    return lists.parent_path();
}

} // namespace

std::string setSignature(const std::filesystem::path& lists)
{
    std::ostringstream text;
    std::ifstream info(lists / "info.txt", std::ios::binary);
    std::string line;
    while (std::getline(info, line))
        text << line << "\n";
    std::error_code ec;
    const auto index = lists / indexFileName;
    // A missing index throws nothing: with `ec`, size and time become fixed error values, so the
    // signature changes once the file appears.
    text << std::filesystem::file_size(index, ec) << " ";
    text << std::filesystem::last_write_time(index, ec).time_since_epoch().count();
    return text.str();
}

// watch_ is declared last, so everything changed() uses exists before a callback can come, and
// outlives the watch.
SetWatch::SetWatch(const std::filesystem::path& lists, std::function<void()> reload)
    : lists_(lists), reload_(std::move(reload)), seen_(setSignature(lists)),
      watch_(watchedFolder(lists), lists.filename().string(), [this] { changed(); })
{
}

void SetWatch::changed()
{
    const auto now = setSignature(lists_);
    {
        // Comparing and storing under one lock lets overlapping calls that read the same new
        // signature reload once.
        const std::lock_guard lock(mutex_);
        if (now == seen_)
            return;
        seen_ = now;
    }
    // Called with the mutex released, so a slow reload does not hold up another changed().
    reload_();
}

} // namespace rankd
