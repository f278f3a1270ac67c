// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/regularfile.h"

#include <QDir>

#include <memory>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {
struct HandleCloser
{
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;
} // namespace

std::optional<QString> openRegularFile(QFile& file, const QString& path)
{
    // Shared for reading only: other programs may read the file meanwhile, none may write it.
    const QString native = QDir::toNativeSeparators(path);
    HANDLE opened = CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return qt_error_string(int(GetLastError()));
    UniqueHandle handle(opened);
    // A pipe, a console or another device (\\.\pipe\..., CON, COM1) could keep the window waiting.
    if (GetFileType(handle.get()) != FILE_TYPE_DISK)
        return QString::fromLatin1(notRegularFileReason);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        return qt_error_string(int(GetLastError()));
    handle.release();
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return file.errorString();
    }
    return std::nullopt;
}
