// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/regularfile.h"

#include "uniquefd.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace {
std::optional<QString> refusal(const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return qt_error_string(EISDIR);
    if (!S_ISREG(st.st_mode))
        return QString::fromLatin1(notRegularFileReason);
    return std::nullopt;
}
} // namespace

std::optional<QString> openRegularFile(QFile& file, const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened, since opening is what waits on a pipe.
    struct stat st = {};
    if (::stat(name.constData(), &st) != 0)
        return qt_error_string(errno);
    if (auto refused = refusal(st))
        return refused;
    // Should it have become something else since, opening still does not wait, and it is refused.
    common::UniqueFd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return qt_error_string(errno);
    if (::fstat(fd.get(), &st) != 0)
        return qt_error_string(errno);
    if (auto refused = refusal(st))
        return refused;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return file.errorString();
    fd.release();
    return std::nullopt;
}
