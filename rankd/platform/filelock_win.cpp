// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelock.h"

#include <windows.h>

namespace rankd {

// Locks a file through a Windows handle that the object owns. The constructor only opens the file,
// tryLock then asks for the lock, and closing the handle gives it up.
struct FileLock::Native
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Native()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

FileLock::FileLock(const std::filesystem::path& file, std::error_code& error)
    : native_(std::make_unique<Native>())
{
    // Sharing everything lets a second process open the file too, so that contention shows in
    // tryLock and not as a failure to open.
    native_->handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = native_->handle != INVALID_HANDLE_VALUE
                ? std::error_code()
                : std::error_code(int(GetLastError()), std::system_category());
}

FileLock::~FileLock() = default;

bool FileLock::tryLock(std::error_code& error)
{
    error.clear();
    OVERLAPPED whole{};
    // The range starts at offset 0 and has the greatest length two DWORDs can give, so even an
    // empty file can be locked.
    if (LockFileEx(native_->handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole))
        return true;
    if (const DWORD code = GetLastError(); code != ERROR_LOCK_VIOLATION)
        error = std::error_code(int(code), std::system_category());
    return false;
}

} // namespace rankd
