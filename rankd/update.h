// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "options.h"

#include <cstddef>
#include <filesystem>
#include <stdexcept>

namespace rankd {

// A download or check that failed; the message names the address or file and the reason.
class UpdateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An update stopped on request (SIGINT, SIGTERM, SIGHUP; the launcher's stop event on Windows),
// once it has closed its files and removed what it built. The exit code tells of the request.
class UpdateStopped : public std::runtime_error
{
public:
    explicit UpdateStopped(int exitCode) : std::runtime_error("update stopped"), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

// Another update holds the lists.
class UpdateBusy : public UpdateError
{
public:
    using UpdateError::UpdateError;
};

// A new world list refused as much shorter than the one in use (--force takes it).
class ShortWorldError : public UpdateError
{
public:
    ShortWorldError(const std::string& message, std::size_t fresh, std::size_t inUse)
        : UpdateError(message), fresh_(fresh), inUse_(inUse)
    {
    }
    std::size_t fresh() const { return fresh_; }
    std::size_t inUse() const { return inUse_; }

private:
    std::size_t fresh_;
    std::size_t inUse_;
};

// Downloads the Tranco list and the CrUX country lists of options.updateCountries into a new
// folder beside `target`, checks that every file parses, and only then puts the folder in place of
// `target`, so `target` exists only with a complete, checked set. A country the source has not
// published keeps its list from the set in use, or is left out; the preferred country's is needed. Progress
// goes to stderr when it is a terminal, then one summary line. Throws UpdateError (and ListError); `target`
// is then untouched.
void updateLists(const Options& options, const std::filesystem::path& target);

} // namespace rankd
