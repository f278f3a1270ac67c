// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace rankdtest {

// The bytes of an index that --update wrote, with the section of the start-up figure said to cover
// the world list's best `count` domains, and the checksum made again: a file only the checks
// behind the checksum can refuse.
std::string withTopCount(std::string index, std::uint32_t count);

} // namespace rankdtest
