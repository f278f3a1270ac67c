// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "rankddefaults.h"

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

// Where --update fetches from. A country list is `crux/country/<cc>/<YYYYMM>.csv.gz`.
inline constexpr const char* defaultTrancoUrl = common::rankdTrancoUrl;
inline constexpr const char* defaultCruxUrl = common::rankdCruxUrl;
inline constexpr const char* secondCruxUrl = common::rankdSecondCruxUrl;
inline constexpr const char* defaultCountries = common::rankdCountries;

struct Options
{
    ListenAddress listen{"127.0.0.1", 47380};
    std::filesystem::path dataDir = defaultDataDir();
    std::optional<std::filesystem::path> world;
    std::vector<CountryFile> countries;
    std::string preferCountry = "CN";
    bool anyCountry = false;
    std::uint64_t maxRows = 1'100'000; // of one list, and twelve times as many names in a set; see ReadLimits
    bool deriveCountries = true; // from the world list's country-code domains, when no country list is given
    bool help = false;
    bool version = false;
    bool bundled = false;     // --bundled: the bundled lists, whatever was downloaded
    bool readSettings = true; // --no-settings: rankd.conf is not read

    bool update = false;
    // Each file is tried at each address in turn.
    std::vector<std::string> trancoUrls{defaultTrancoUrl};
    std::vector<std::string> cruxUrls{defaultCruxUrl, secondCruxUrl};
    bool progressLines = false;                  // --progress=lines
    std::optional<std::filesystem::path> cacert; // certificate authorities to trust instead of the system's
    bool force = false;                          // take a world list much shorter than the one in use
    // A mirror can trickle just above the stall limit; these end such an update in bounded time.
    unsigned fileTimeLimit = 900;             // seconds for one download
    unsigned updateTimeLimit = 3600;          // seconds for all of them
    std::vector<std::string> updateCountries; // upper case
    // http://, https:// or socks5h://; without it, the system's proxy (see platform/systemproxy.h).
    std::optional<std::string> proxy;
    // With --update: nothing to do while the set in use was fetched fewer days ago than this.
    std::optional<unsigned> ifOlderThan;
    // How many sets, the new one included, the rank history beside the downloaded set keeps.
    unsigned historySets = 3;

    static std::filesystem::path defaultDataDir();
    // "lists" in userDataFolder(): $XDG_DATA_HOME/quorvane/lists, or ~/.local/share/quorvane/lists
    static std::filesystem::path downloadedListsDir();
};

// "DE" from "de"; throws UsageError naming `option` unless it is two ASCII letters.
std::string countryCode(std::string_view text, const std::string& option);

// "127.0.0.1:47380" or "[::1]:47380"; throws UsageError.
ListenAddress parseListenAddress(std::string_view text);

// `url` when it names an http://, https:// or socks5h:// proxy; throws UsageError otherwise.
std::string checkedProxy(std::string_view url);

// For an address other machines can reach: a warning that says what that exposes.
std::optional<std::string> exposureWarning(const ListenAddress& address);

// Throws UsageError. Country codes are checked against iso-codes later, when the names are loaded.
// `start`: the defaults, such as the settings file gives; a list option given in `args` replaces
// its list there. (Options() rather than {}: GCC 12 at -O3, a Release build's level, takes the
// braces' temporary for uninitialised, a false -Wmaybe-uninitialized.)
Options parseOptions(const std::vector<std::string>& args, Options start = Options());

std::string usage();

} // namespace rankd
