// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rankdtest {

// Packs fixture lists the way they are published, with libarchive.
std::string gzip(std::string_view text);
// Members in order: name, content.
std::string zip(const std::vector<std::pair<std::string, std::string>>& members);

} // namespace rankdtest
