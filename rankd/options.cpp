// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include "ascii.h"
#include "platform/places.h"
#include "platform/sockets.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

namespace rankd {

// Turns command-line arguments into an Options value, and holds the checks and help text that go
// with them. parseOptions splits each argument into a name and a perhaps missing value, looks the
// name up first among the flags and then among the options that take a value, and lets the handler
// found there write its result into a Parsing. Once the arguments are used up, finished() fills in
// the update countries and refuses options that exclude each other. Bad input ends in a
// UsageError, so a caller gets either a complete Options or none. The folder functions work out
// default places and do not depend on parsing.
std::filesystem::path Options::defaultDataDir()
{
    // Found next to the program, so that an installed prefix can be moved; the build tree mirrors the
    // installed layout with a link to the source data folder.
    const auto folder = programFolder();
    // Without a program folder there is nothing to join to, so the configured path is returned as
    // it is; if it is relative, it then counts from the working directory.
    if (folder.empty())
        return QUORVANE_RANKD_DATA_FROM_BIN;
    // The normalising works on the text alone: it folds "bin/.." away without looking at the disk,
    // so it neither needs the folder to exist nor follows links.
    return (folder / QUORVANE_RANKD_DATA_FROM_BIN).lexically_normal();
}

std::filesystem::path Options::downloadedListsDir()
{
    // The help for --update spells this place out as $XDG_DATA_HOME/quorvane/lists, so a change
    // here has to be made there too.
    return userDataFolder() / "lists";
}

// Checks the form only, not whether the code is assigned to a country: "XX" passes. The result is
// in upper case, which is what lets callers find duplicates by plain comparison, "de" and "DE"
// being the same country. `option` serves only to name the culprit in the message.
std::string countryCode(std::string_view text, const std::string& option)
{
    // Plain ranges rather than isalpha, whose answer depends on the locale and which must not be
    // given a negative char.
    const auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    // The length is tested first, so that text[0] and text[1] are read only when they exist.
    if (text.size() != 2 || !letter(text[0]) || !letter(text[1]))
        throw UsageError(option + " " + std::string(text) +
                         ": expected an ISO 3166-1 alpha-2 country code such as CN");
    return common::upperAscii(text);
}

// Splits at the last colon, because an IPv6 address has colons of its own: "[::1]:47380" gives the
// host "[::1]", then "::1" without its brackets, and the port 47380. The host must be numeric, so
// no name is ever looked up here. Port 0 is accepted, and means that a free port is taken.
ListenAddress parseListenAddress(std::string_view text)
{
    // Returns the error instead of throwing it, which keeps a visible `throw` at each check.
    const auto bad = [&](const std::string& why) {
        return UsageError("--listen " + std::string(text) + ": " + why);
    };
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        throw bad("expected ADDRESS:PORT, e.g. 127.0.0.1:47380");
    std::string host(text.substr(0, colon));
    const auto portText = text.substr(colon + 1);
    // The length test also covers an empty host, as in ":80", on which front() and back() would be
    // undefined. Such a host goes on to be refused as an address.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);

    unsigned port = 0;
    // from_chars skips no blanks and stops at the first character that is not a digit, so the
    // comparison of `ptr` with the end is what refuses "80x". A number too large for `unsigned`
    // comes back as an error, while 65536 still fits and needs the explicit bound.
    const auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || ec != std::errc() || ptr != portText.data() + portText.size() || port > 65535)
        throw bad("the port must be a number from 0 to 65535");

    // The parsed bytes are used only for the check; the result carries the host as text, and
    // exposureWarning parses it again.
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4) != 1 && inet_pton(AF_INET6, host.c_str(), &v6) != 1)
        throw bad("the address must be a numeric IPv4 or IPv6 address");
    return {host, static_cast<std::uint16_t>(port)};
}

std::optional<std::string> exposureWarning(const ListenAddress& address)
{
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, address.host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127)
        return std::nullopt;
    if (inet_pton(AF_INET6, address.host.c_str(), &v6) == 1 &&
        (IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127)))
        return std::nullopt;
    return "warning: listening on " + address.host +
           ", which other machines may reach: the service has no access control, and the tool sends "
           "the domains it looks up in plain HTTP; listen on 127.0.0.1 unless others must reach it";
}

// Checks the scheme, that something follows it, and that there are no blanks or line ends; host
// and port are not taken apart. The URL is returned just as it was written, since a user name or
// password in it may depend on case.
std::string checkedProxy(std::string_view url)
{
    const auto lower = common::lowerAscii(url);
    for (const char* scheme : {"http://", "https://", "socks5h://"}) {
        const std::string_view prefix(scheme);
        if (lower.starts_with(prefix) && lower.size() > prefix.size() &&
            lower.find_first_of(" \t\r\n") == std::string::npos)
            return std::string(url);
    }
    throw UsageError("--proxy " + std::string(url) +
                     ": expected http://HOST:PORT, https://HOST:PORT or socks5h://HOST:PORT");
}

namespace {

// A whole decimal number from `low` to `high`, or the UsageError naming the option and what it counts.
template <typename Number>
Number numberIn(const std::string& option, const std::string& text, Number low, Number high, const char* what)
{
    // When from_chars fails it leaves `n` at 0, which is within the range of an option whose
    // lowest value is 0, such as --if-older-than. The error code and end position must therefore
    // be tested as well as the bounds. A number too large for the type is refused in the same way,
    // not wrapped round.
    Number n = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || n < low || n > high)
        throw UsageError(option + " " + text + ": expected a number of " + what + " from " +
                         std::to_string(low) + " to " + std::to_string(high));
    return n;
}

// What parsing has seen beyond the options: the URL options replace their defaults when first given
// and add to them after.
struct Parsing
{
    Options options;
    // Both marks start out false in every call of parseOptions. URLs that came in with its `start`
    // argument are therefore replaced by the first one among the arguments, not added to.
    bool trancoGiven = false;
    bool cruxGiven = false;
};

using FlagOption = void (*)(Options&);
using ValueOption = void (*)(Parsing&, const std::string& name, const std::string& value);

// The options that take no value, each with the function that sets its field. The table is built
// on first use and kept, so iterators and references into it stay good. The handlers capture
// nothing, which is what allows them to be stored as plain function pointers.
const std::map<std::string_view, FlagOption>& flagOptions()
{
    static const std::map<std::string_view, FlagOption> table = {
        {"--help",
         [](Options& o) {
             // Only records the wish: parsing goes on, so a mistake in a later argument is still
             // reported as a UsageError.
             o.help = true;
         }},
        {"-h",
         [](Options& o) {
             o.help = true;
         }},
        {"--version",
         [](Options& o) {
             o.version = true;
         }},
        {"--any-country",
         [](Options& o) {
             o.anyCountry = true;
         }},
        {"--bundled",
         [](Options& o) {
             o.bundled = true;
         }},
        {"--no-settings",
         [](Options& o) {
             o.readSettings = false;
         }},
        {"--no-derived-countries",
         [](Options& o) {
             o.deriveCountries = false;
         }},
        {"--update",
         [](Options& o) {
             o.update = true;
         }},
        {"--force",
         [](Options& o) {
             o.force = true;
         }},
    };
    return table;
}

// Takes one CC=FILE pair and adds it to the country lists. Whether the file exists is not looked
// at here.
void addCountryFile(Parsing& p, const std::string& name, const std::string& pair)
{
    const auto eq = pair.find('=');
    // The '=' must come right after two characters; a missing one gives npos, which also differs
    // from 2. A size of 3 means that no file follows. Only the first '=' counts, so "DE=a=b.csv"
    // names the file "a=b.csv".
    if (eq != 2 || pair.size() == 3)
        throw UsageError("--country " + pair + ": expected CC=FILE, e.g. DE=de.csv");
    const std::string code = countryCode(pair.substr(0, 2), name);
    auto& countries = p.options.countries;
    // Compared after countryCode has put the code in upper case, so "de=a.csv" and "DE=b.csv"
    // clash.
    if (std::any_of(countries.begin(), countries.end(), [&](const CountryFile& c) { return c.code == code; }))
        throw UsageError("--country " + code + " given twice");
    countries.push_back({code, pair.substr(3)});
}

// Splits a comma-separated list into codes, keeping the first of any duplicates and the order
// given. Each item must be a code, so an empty list, "DE,,FR" and "DE," are all refused. On return
// there is thus at least one code, on which finished() relies.
void setUpdateCountries(Parsing& p, const std::string& name, const std::string& list)
{
    auto& codes = p.options.updateCountries;
    // A later --countries replaces the whole list, whether that came from an earlier one or from
    // the options parsing started with.
    codes.clear();
    // For "DE,FR", of size 5, the items start at 0 and 3; the second finds no comma, so its end is
    // 5 and the next start, 6, ends the loop. The condition is <= so that the empty item after a
    // trailing comma is still visited and refused: "DE," has its last start at 3, which is its
    // size.
    for (std::size_t start = 0; start <= list.size();) {
        const auto comma = std::min(list.find(',', start), list.size());
        const auto code = countryCode(std::string_view(list).substr(start, comma - start), name);
        if (std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
        start = comma + 1;
    }
}

// The options that take a value. Their handlers get the whole Parsing, because the URL options
// need its marks, and the option's name for use in error messages. Where a handler has no check
// for repetition and collects no list, the last value given wins.
const std::map<std::string_view, ValueOption>& valueOptions()
{
    static const std::map<std::string_view, ValueOption> table = {
        {"--listen",
         [](Parsing& p, const std::string&, const std::string& v) {
             p.options.listen = parseListenAddress(v);
         }},
        {"--world",
         [](Parsing& p, const std::string&, const std::string& v) {
             // Tests the field itself, so a world list already present in the options parsing
             // started with counts as the first.
             if (p.options.world)
                 throw UsageError("--world given twice");
             p.options.world = v;
         }},
        {"--data",
         [](Parsing& p, const std::string&, const std::string& v) {
             p.options.dataDir = v;
         }},
        {"--country", &addCountryFile},
        {"--prefer-country",
         [](Parsing& p, const std::string& name, const std::string& v) {
             p.options.preferCountry = countryCode(v, name);
         }},
        {"--tranco-url",
         [](Parsing& p, const std::string&, const std::string& v) {
             // exchange gives back the old mark while setting it: the first URL finds false and
             // clears what was there, and later ones find true and are only added. Given A and
             // then B, the list ends as A, B, which is the order in which the help says mirrors
             // are tried.
             if (!std::exchange(p.trancoGiven, true))
                 p.options.trancoUrls.clear();
             p.options.trancoUrls.push_back(v);
         }},
        {"--crux-url",
         [](Parsing& p, const std::string&, const std::string& v) {
             if (!std::exchange(p.cruxGiven, true))
                 p.options.cruxUrls.clear();
             auto base = v;
             // A list's address is BASE/country/..., so slashes at the end of BASE would be
             // doubled. The loop also ends on an empty string, for which ends_with is false.
             while (base.ends_with('/'))
                 base.pop_back();
             p.options.cruxUrls.push_back(base);
         }},
        {"--progress",
         [](Parsing& p, const std::string&, const std::string& v) {
             // "--progress lines" as two arguments works as well, since the value may come from
             // the next argument.
             if (v != "lines")
                 throw UsageError("--progress: the only form is --progress=lines");
             p.options.progressLines = true;
         }},
        {"--max-rows",
         [](Parsing& p, const std::string& name, const std::string& v) {
             p.options.maxRows = numberIn<std::uint64_t>(name, v, 1, 100'000'000, "rows");
         }},
        {"--cacert",
         [](Parsing& p, const std::string&, const std::string& v) {
             p.options.cacert = v;
         }},
        {"--proxy",
         [](Parsing& p, const std::string&, const std::string& v) {
             p.options.proxy = checkedProxy(v);
         }},
        {"--if-older-than",
         [](Parsing& p, const std::string& name, const std::string& v) {
             // 0 is allowed here, unlike for the other numbers: no set is fewer than 0 days old,
             // so it never holds an update back.
             p.options.ifOlderThan = numberIn<unsigned>(name, v, 0, 3650, "days");
         }},
        {"--file-time-limit",
         [](Parsing& p, const std::string& name, const std::string& v) {
             // The upper bound is a week, 604800 seconds, and 0 is refused rather than taken as
             // "no limit".
             p.options.fileTimeLimit = numberIn<unsigned>(name, v, 1, 7 * 24 * 3600, "seconds");
         }},
        {"--update-time-limit",
         [](Parsing& p, const std::string& name, const std::string& v) {
             p.options.updateTimeLimit = numberIn<unsigned>(name, v, 1, 7 * 24 * 3600, "seconds");
         }},
        {"--history",
         [](Parsing& p, const std::string& name, const std::string& v) {
             // At least 1, because the new set counts as one of those kept.
             p.options.historySets = numberIn<unsigned>(name, v, 1, 36, "sets");
         }},
        {"--countries", &setUpdateCountries},
    };
    return table;
}

// The checks that look at the options together, and the default countries of an update.
Options finished(Options options)
{
    // The default goes through the same parser as a user's list, so it is checked and put in upper
    // case alike. The call leads back into this function, but only once: setUpdateCountries leaves
    // at least one code or throws, so the inner call finds the list filled.
    if (options.updateCountries.empty())
        options.updateCountries = parseOptions({"--countries", defaultCountries}).updateCountries;
    // These checks see the merged result, so it makes no difference in which order the options
    // were given, or whether a list came from the arguments or from `start`.
    if (options.update && (options.world || !options.countries.empty()))
        throw UsageError("--update downloads the lists itself; give no --world or --country with it");
    if (options.bundled && (options.world || !options.countries.empty()))
        throw UsageError("--bundled serves the bundled lists; give no --world or --country with it");
    return options;
}

} // namespace

// Applies the arguments in order on top of `start`, so what they set overrides what was there.
// This is how defaults from elsewhere, such as a settings file, can lie beneath the command line.
Options parseOptions(const std::vector<std::string>& args, Options start)
{
    Parsing parsing{std::move(start)};
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only the first '=' splits, so "--country=DE=de.csv" hands "DE=de.csv" to its handler. An
        // empty value, as in "--world=", is still a value and does not make the next argument be
        // taken in its place. Short options are not split.
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (const auto flag = flagOptions().find(name); flag != flagOptions().end()) {
            flag->second(parsing.options);
            continue;
        }
        const auto option = valueOptions().find(name);
        // The message quotes the argument as typed, since `name` may already have lost its value.
        if (option == valueOptions().end())
            throw UsageError("unknown argument " + args[i]);
        if (!value && i + 1 >= args.size())
            throw UsageError(name + " needs a value");
        // The index moves on only when the value is in the next argument, and the check above has
        // made sure that there is one. That argument is taken as the value whatever it looks like,
        // even if it starts with dashes.
        option->second(parsing, name, value ? *value : args[++i]);
    }
    return finished(std::move(parsing.options));
}

namespace {

// The synopsis, and serving: the options, the lists and the lines it prints.
std::string servingHelp()
{
    // The defaults in this part (the address, CN, 1100000 rows) are written out as text, unlike
    // the lists and URLs that updateHelp inserts from constants. A changed default must therefore
    // be changed here by hand.
    return std::string(
        "Usage: quorvane-rankd [--listen ADDRESS:PORT] [--world FILE] [--country CC=FILE]... "
        "[--prefer-country "
        "CC] [--any-country] [--no-derived-countries] [--data DIR] [--max-rows N] [--bundled] "
        "[--no-settings]\n"
        "  or:  quorvane-rankd --update [--countries CC,CC,...] [--tranco-url URL]... [--crux-url "
        "BASE]... "
        "[--progress=lines] [--file-time-limit SECONDS] [--update-time-limit SECONDS] [--force] "
        "[--max-rows N] [--cacert FILE] [--proxy URL] [--if-older-than DAYS] [--history N]\n"
        "  or:  quorvane-rankd --help | --version\n"
        "\n"
        "Answers GET /data?cli=10&dat=snba&url=DOMAIN with the domain's world rank and its country\n"
        "ranks, as XML, from top-site lists.\n"
        "\n"
        "  --listen ADDRESS:PORT  where to listen (default 127.0.0.1:47380); port 0 takes a free\n"
        "                         port. The first line on standard output is\n"
        "                         \"listening on ADDRESS:PORT\" with the real port. A listening\n"
        "                         socket handed over as systemd's socket activation hands it\n"
        "                         (LISTEN_FDS=1, LISTEN_PID), as quorvane-launch and the unit\n"
        "                         quorvane-rankd.socket do, is served instead.\n"
        "  --world FILE           the world list\n"
        "  --country CC=FILE      a country list; CC is an ISO 3166-1 alpha-2 code. May be repeated.\n"
        "  --prefer-country CC    the country whose rank a reply carries first (default CN). The "
        "tool\n"
        "                         shows the first country rank as 中国排名 whatever its country, so\n"
        "                         a reply carries country ranks only when this country's list knows\n"
        "                         the domain: this one first, the others after it, best first.\n"
        "                         Otherwise the reply has no country rank and the tool shows\n"
        "                         暂无排行信息 rather than another country's rank as China's.\n"
        "  --any-country          when the preferred country's list does not know the domain, put\n"
        "                         the country where it ranks best first instead (a rank of some\n"
        "                         country, shown by the tool under the label 中国排名)\n"
        "  --no-derived-countries\n"
        "                         with a world list and no country list, serve no country ranks\n"
        "                         instead of ranks derived from country-code domains (below)\n"
        "  --data DIR             the folder of the bundled lists (default: the bundled lists\n"
        "                         installed with the service)\n"
        "  --max-rows N           the most rows one list may have (default 1100000); a longer list\n"
        "                         is refused, which keeps the memory of the service and of --update\n"
        "                         under 1 GB with eleven lists\n"
        "  --bundled              serve the bundled lists even when a downloaded set is there\n"
        "  --no-settings          do not read the settings file (below)\n"
        "  --help                 show this text\n"
        "  --version              show the version\n"
        "\n"
        "List files may be plain CSV, gzip (.gz) or zip (the .csv inside is read). Layouts:\n"
        "\"rank,domain\" without a header (Tranco, Cisco Umbrella), a header naming the columns\n"
        "(Majestic's \"GlobalRank,...,Domain,...\"), and Chrome UX Report (CrUX) top lists with the\n"
        "header \"origin,rank\". An origin such as https://m.example.com counts for its host and for\n"
        "its registrable domain (example.com, by the public suffix list).\n"
        "\n"
        "CrUX ranks are magnitude buckets (1000, 5000, 10000, 50000 ...), so country ranks from them\n"
        "are estimates: whole numbers that keep the bucket order (every domain of a better bucket\n"
        "ranks before every domain of a worse one), and within a bucket ordered by world rank where\n"
        "the world list knows the domain, otherwise by position in the file.\n"
        "\n"
        "With a world list and no country list, country ranks are derived from it: a domain under a\n"
        "country's own code (.de, .jp; .uk for GB) gets its rank among the list's domains under that\n"
        "code. Codes used as generic names (.io, .co, .tv ...) give none. Only such domains then "
        "have\n"
        "a country rank; the start-up line says how many of the top domains do.\n"
        "\n"
        "Which lists are served: those named with --world and --country (the world list defaulting\n"
        "to the bundled one); without them the set downloaded by --update, when there is one;\n"
        "otherwise the bundled lists. One line on standard error tells which, how old their data is\n"
        "(the oldest list's: a downloaded set's Tranco date and CrUX months), and what share of the\n"
        "top 1,000 world domains has a rank of the preferred country; past 45 days it warns.\n"
        "After the \"listening on\" line, standard output carries one line for programs to read:\n"
        "\"serving lists=given|downloaded|bundled date=YYYY-MM-DD age=DAYS world=N countries=CC,...\n"
        "preferred=CC|any\" (date and age \"unknown\" when the data has no date). Before it,\n"
        "\"fallback reason=damaged-set file=FILE detail=TEXT\" tells that the downloaded set could\n"
        "not be read and the bundled lists are served instead; after it, \"update-failed at=TIME\n"
        "detail=TEXT [world=N in-use=N]\" that the last --update failed (the world counts when it\n"
        "refused a short world list). A service that cannot start says why in one line,\n"
        "\"not-serving reason=usage|settings|lists|other [file=FILE] [line=N] [key=KEY]\n"
        "detail=TEXT\", before it exits. Values there are percent-encoded (%20 for a blank).\n"
        "A downloaded set that cannot be read at start (a list cut short, no index) makes the\n"
        "service serve the bundled lists, with a warning; a new set that --update puts in the\n"
        "folder is loaded as on SIGHUP, whoever ran the update.\n"
        "\n");
}

// Updating the downloaded set.
std::string updateHelp()
{
    // Starting from a std::string makes each + below join text, as two string literals cannot be
    // added. The country list and both URLs come from the constants the program uses; the time
    // limits and the history length are plain text to be kept in step by hand.
    return std::string(
               "  --update               download the current Tranco top-1M list and CrUX country lists\n"
               "                         into $XDG_DATA_HOME/quorvane/lists (default\n"
               "                         ~/.local/share/quorvane/lists), check them, then replace the\n"
               "                         previous set; on any failure the previous set stays as it was\n"
               "  --countries CC,CC,...  the country lists to download (default ") +
           defaultCountries +
           ")\n"
           "  --tranco-url URL       the Tranco list (default " +
           defaultTrancoUrl +
           ")\n"
           "  --crux-url BASE        the CrUX top-list archive, where a country's list is\n"
           "                         BASE/country/<cc>/<YYYYMM>.csv.gz; the newest month is tried first,\n"
           "                         going back up to six months (default\n"
           "                         " +
           defaultCruxUrl +
           ")\n"
           "  --tranco-url and --crux-url may be given several times (mirrors): each file is tried at\n"
           "  each address in turn.\n"
           "  --progress=lines       progress for programs, on standard output, one line an event:\n"
           "                         \"file K N URL\" (file K of N starts, from URL), \"bytes K N SO-FAR\n"
           "                         TOTAL\" (TOTAL \"unknown\" when the server does not say), "
           "\"checking\",\n"
           "                         then \"done FOLDER\" or \"failed MESSAGE\"\n"
           "  --file-time-limit SECONDS\n"
           "                         how long one download may take (default 900); a transfer that\n"
           "                         moves under 1 KB/s for a minute stops sooner\n"
           "  --update-time-limit SECONDS\n"
           "                         how long all downloads together may take (default 3600)\n"
           "  --cacert FILE          trust the certificate authorities in FILE (PEM) instead of the\n"
           "                         system's, e.g. a company proxy's own\n"
           "  --force                take a world list with under half the domains of the one in use,\n"
           "                         which is otherwise refused as a likely cut or wrong download\n"
           "  --proxy URL            download through this proxy: http://HOST:PORT, https://HOST:PORT or\n"
           "                         socks5h://HOST:PORT (names resolved by the proxy), with USER:PASSWORD@\n"
           "                         before HOST where it asks for them. Without it, libcurl's\n"
           "                         environment variables: https_proxy (or HTTPS_PROXY) for HTTPS\n"
           "                         addresses, http_proxy for HTTP ones, all_proxy (or ALL_PROXY) for\n"
           "                         both, and no_proxy (or NO_PROXY) for hosts to reach directly; on\n"
           "                         Windows the user's proxy from the Internet settings. With\n"
           "                         --progress=lines the line \"proxy URL|none FROM\" says which is used.\n"
           "  --if-older-than DAYS   do nothing when the set in use was downloaded fewer than DAYS days\n"
           "                         ago (for the timer, which asks every day)\n"
           "  --history N            keep the world and preferred-country ranks of the last N sets, the\n"
           "                         new one included, in history.bin beside the lists (default 3), for\n"
           "                         quorvane-export's change since the previous set\n"
           "\n"
           "One update runs at a time (a second one stops at once and says so). SIGINT, SIGTERM or\n"
           "SIGHUP stop an update with its partly downloaded folder removed; the previous set stays in\n"
           "use. Once the new set is in place the update has succeeded: it says done, removes the\n"
           "previous set with such signals held off, and exits 0. What an update that was killed left\n"
           "behind is removed by the next one.\n"
           "\n";
}

// The settings file and reloading.
std::string settingsHelp()
{
    // The keys are the option names without their dashes. any-country takes true or false here,
    // where on the command line it is a bare flag.
    return "Settings: $XDG_CONFIG_HOME/quorvane/rankd.conf (default ~/.config/quorvane/rankd.conf) may\n"
           "hold \"key = value\" lines for countries, prefer-country, any-country (true or false),\n"
           "tranco-url and crux-url (these two several times), file-time-limit, update-time-limit,\n"
           "max-rows, cacert, proxy and history, as defaults that the command line overrides; a line it "
           "cannot use "
           "stops "
           "the\n"
           "service with the file and line named.\n"
           "\n"
           "SIGHUP reloads: the set a fresh start would choose is loaded beside the one served and\n"
           "then takes its place, with a new \"serving\" line; requests in flight finish on the old set.\n"
           "A failed reload keeps the old set. Stop the service with SIGINT or SIGTERM.\n";
}

} // namespace

std::string usage()
{
    // The order matters: the first part opens with the synopsis and refers to the settings file as
    // "below". Each of the first two parts ends with an empty line, which separates it from the
    // next.
    return servingHelp() + updateHelp() + settingsHelp();
}

} // namespace rankd
