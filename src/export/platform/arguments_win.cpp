// SPDX-License-Identifier: GPL-3.0-or-later
#include "arguments.h"

#include <windows.h>

#include <shellapi.h>

namespace quorvane::exporting {
namespace {

// Splits the wide command line into words and turns each into UTF-8, falling back to main's narrow
// arguments when the split fails.
std::string utf8Of(const wchar_t* wide)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // Given -1 as the length, the size counts the terminating NUL: 1 is an empty argument, 0 a
    // failure.
    if (size <= 1)
        return {};
    std::string text(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.pop_back(); // the terminating NUL
    return text;
}

} // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(utf8Of(wide[i]));
    // The array and its strings are one block, freed once, after the last copy.
    LocalFree(wide);
    return args;
}

} // namespace quorvane::exporting
