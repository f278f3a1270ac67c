// SPDX-License-Identifier: GPL-3.0-or-later
#include "places.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <string>

namespace rankd {
namespace {

struct TaskMemFree
{
    void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};

// %LOCALAPPDATA%\Quorvane: data that belongs to this machine, not carried between machines.
std::filesystem::path localAppFolder()
{
    wchar_t* found = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &found);
    const std::unique_ptr<wchar_t, TaskMemFree> owned(found);
    // Should Windows not say, the data stays beside the programs rather than in whatever the
    // working folder is.
    if (FAILED(result) || !found)
        return programFolder() / L"user-data";
    return std::filesystem::path(found) / L"Quorvane";
}

} // namespace

std::filesystem::path programFolder()
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (length == 0)
            return {};
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        name.resize(name.size() * 2);
    }
}

std::filesystem::path userDataFolder()
{
    return localAppFolder();
}

std::filesystem::path userConfigFolder()
{
    return localAppFolder();
}

} // namespace rankd
