// SPDX-License-Identifier: GPL-3.0-or-later
#include "arguments.h"

namespace quorvane::exporting {

// Copies the bytes unchanged and unchecked; argc must be at least 1.
std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

} // namespace quorvane::exporting
