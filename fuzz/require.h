// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdlib>

// A property every input must keep; a broken one stops the run, so the fuzzer keeps the input.
inline void require(bool holds)
{
    if (!holds)
        std::abort();
}
