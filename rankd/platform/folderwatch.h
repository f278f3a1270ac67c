// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace rankd {

// While it lives, calls `changed` on a thread of its own soon after an entry called `name` is made
// in `folder` or renamed into place there, whoever did it. Windows' change notices do not say
// which entry changed, so there `changed` also comes for other folders of `folder`; the caller
// looks for itself. Watches nothing when the folder cannot be watched (watching() is false).
class FolderWatch
{
public:
    FolderWatch(const std::filesystem::path& folder, const std::string& name, std::function<void()> changed);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool watching() const;

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

} // namespace rankd
