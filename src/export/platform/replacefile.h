// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <system_error>

namespace quorvane::exporting {

// Renames `from` to `to` in one step, replacing a file already there, so a reader finds the old file
// or the new one, never neither.
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

} // namespace quorvane::exporting
