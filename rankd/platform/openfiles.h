// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace rankd {

// Raises the soft limit of open files to the hard one and returns the limit now in force: the
// number of descriptors the server may spend on connections and its own files.
std::uint64_t raiseOpenFileLimit();

} // namespace rankd
