// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "options.h"

#include <filesystem>
#include <stdexcept>

namespace rankd {

// A download or check that failed; the message names the address or file and the reason.
class UpdateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Downloads the Tranco list and the CrUX country lists of options.updateCountries into a new
// folder beside `target`, checks that every file parses, and only then puts the folder in place of
// `target`, so `target` exists only with a complete, checked set. Progress goes to stderr when it
// is a terminal, then one summary line. Throws UpdateError (and ListError); `target` is then
// untouched.
void updateLists(const Options& options, const std::filesystem::path& target);

} // namespace rankd
