// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <system_error>

namespace rankd {

// Makes a new folder named `prefix` followed by six characters that no other folder there has, and
// returns it; empty, with `error` saying why, when it cannot.
std::filesystem::path makeUniqueFolder(const std::filesystem::path& prefix, std::error_code& error);

} // namespace rankd
