// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace quorvane::exporting {

// A file written under a temporary name beside its final one and put in place whole: until commit()
// nothing is under the final name, and a failure or a stop leaves nothing behind.
class OutputFile
{
public:
    // Throws ExportError (Status::outputNotWritable) when the folder is missing or refuses a file.
    explicit OutputFile(std::filesystem::path final);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::filesystem::path& temporary() const { return temporary_; }
    const std::filesystem::path& final() const { return final_; }
    // Writes the temporary file to the disk and renames it to the final name. Throws
    // std::system_error.
    void commit();

private:
    std::filesystem::path final_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

// Throws ExportError for what a write's errno says: a full disk (or a file size limit) as
// Status::diskFull, anything else as Status::failed; `what` names the file.
[[noreturn]] void throwWriteFailure(const std::filesystem::path& file, int error);

} // namespace quorvane::exporting
