// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputfile.h"
#include "paths.h"

#include "platform/replacefile.h"
#include "quorvane/export.h"

#include "platform/cfile.h"
#include "platform/filesync.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

namespace quorvane::exporting {
namespace {

// Two 32-bit draws fill one 64-bit value. It is padded with zeros to 16 digits, which with the
// terminator is exactly the 17 bytes of text.
std::string hexName()
{
    std::random_device random;
    const std::uint64_t value = (std::uint64_t(random()) << 32) ^ random();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

void throwWriteFailure(const std::filesystem::path& file, int error)
{
    // EDQUOT, an exceeded quota, is not defined on every platform, hence the #ifdef inside the
    // condition.
    if (error == ENOSPC || error == EFBIG
#ifdef EDQUOT
        || error == EDQUOT
#endif
    )
        throw ExportError(Status::diskFull,
                          "cannot write " + displayPath(file) + ": " + std::strerror(error) +
                              " (磁盘空间不足); nothing was written under the output's name");
    throw ExportError(Status::failed, "cannot write " + displayPath(file) + ": " + std::strerror(error));
}

OutputFile::OutputFile(std::filesystem::path final) : final_(std::move(final))
{
    auto folder = final_.parent_path();
    // A bare name such as "ranks.csv" has an empty parent path, which means the current folder.
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw ExportError(Status::outputNotWritable,
                          "cannot write into " + displayPath(folder) + ": no such folder (输出文件夹不存在)");
    if (std::filesystem::is_directory(final_, ec))
        throw ExportError(Status::outputNotWritable, displayPath(final_) + " is a folder, not a file name");
    // ".NAME.<random>.part", built in the system's own characters.
    using Text = std::filesystem::path::string_type;
    // For "ranks.csv" the result is ".ranks.csv.", 16 hex digits and ".part". The suffix is plain
    // ASCII, so it can be copied character by character into wide strings too, and the file's own
    // name is never converted. Staying in the same folder keeps the later replacement on one file
    // system.
    std::string suffix(1, '.');
    suffix += hexName();
    suffix += ".part";
    Text name(1, '.');
    name.append(final_.filename().native());
    name.append(Text(suffix.begin(), suffix.end()));
    temporary_ = folder / name;
    // Made now, empty, so that a folder that refuses new files is found before any work.
    const auto made = rankd::openFile(temporary_, "wb");
    if (!made) {
        // errno is copied at once, since the calls that follow may change it.
        const int error = errno;
        temporary_.clear();
        if (error == ENOSPC)
            throwWriteFailure(folder, error);
        throw ExportError(Status::outputNotWritable, "cannot write into " + displayPath(folder) + ": " +
                                                         std::strerror(error) + " (无法写入输出文件夹)");
    }
}

// Removes the temporary file unless commit() has put it in place. The error_code overload keeps
// remove from throwing, which matters when this runs while an exception is on its way.
OutputFile::~OutputFile()
{
    if (!committed_ && !temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
}

void OutputFile::commit()
{
    // The contents go to the disk before the rename; the other way round, a crash could leave the
    // final name on an incomplete file. The writer must have closed the file by now.
    rankd::syncPath(temporary_);
    std::error_code error;
    replaceFile(temporary_, final_, error);
    if (error)
        throw std::system_error(error, "cannot put " + displayPath(final_) + " in place");
    // Set as soon as the file has its final name, because from here on there is no temporary file
    // for the destructor to remove.
    committed_ = true;
    // The new name on the disk too; a failure here loses nothing written.
    try {
        auto folder = final_.parent_path();
        rankd::syncPath(folder.empty() ? std::filesystem::path(".") : folder);
    } catch (const std::system_error&) {
    }
}

} // namespace quorvane::exporting
