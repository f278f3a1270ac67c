// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rankd {

// A command line that cannot be followed; the message says what to change.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct ListenAddress
{
    std::string host; // numeric IPv4 or IPv6 address, without brackets
    std::uint16_t port = 0;
};

struct CountryFile
{
    std::string code; // upper case
    std::filesystem::path file;
};

struct Options
{
    ListenAddress listen{"127.0.0.1", 47380};
    std::filesystem::path dataDir = defaultDataDir();
    std::optional<std::filesystem::path> world;
    std::vector<CountryFile> countries;
    bool help = false;

    static std::filesystem::path defaultDataDir();
};

// "127.0.0.1:47380" or "[::1]:47380"; throws UsageError.
ListenAddress parseListenAddress(std::string_view text);

// Throws UsageError. Country codes are checked against iso-codes later, when the names are loaded.
Options parseOptions(const std::vector<std::string>& args);

std::string usage();

} // namespace rankd
