// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace quorvane::exporting {

// The program's arguments after its name, in UTF-8. On Windows they are read from the wide command
// line: main's narrow ones are in the ANSI code page, which cannot spell every file name.
std::vector<std::string> commandLineArguments(int argc, char** argv);

} // namespace quorvane::exporting
