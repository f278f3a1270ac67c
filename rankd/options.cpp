// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace rankd {

std::filesystem::path Options::defaultDataDir()
{
    // Found next to the program, so that an installed prefix can be moved; the build tree mirrors the
    // installed layout with a link to the source data folder.
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return QUORVANE_RANKD_DATA_FROM_BIN;
    return (self.parent_path() / QUORVANE_RANKD_DATA_FROM_BIN).lexically_normal();
}

ListenAddress parseListenAddress(std::string_view text)
{
    const auto bad = [&](const std::string& why) {
        return UsageError("--listen " + std::string(text) + ": " + why);
    };
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        throw bad("expected ADDRESS:PORT, e.g. 127.0.0.1:47380");
    std::string host(text.substr(0, colon));
    const auto portText = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);

    unsigned port = 0;
    const auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || ec != std::errc() || ptr != portText.data() + portText.size() || port > 65535)
        throw bad("the port must be a number from 0 to 65535");

    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4) != 1 && inet_pton(AF_INET6, host.c_str(), &v6) != 1)
        throw bad("the address must be a numeric IPv4 or IPv6 address");
    return {host, static_cast<std::uint16_t>(port)};
}

Options parseOptions(const std::vector<std::string>& args)
{
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto takeValue = [&]() -> std::string {
            if (value)
                return *value;
            if (i + 1 >= args.size())
                throw UsageError(name + " needs a value");
            return args[++i];
        };

        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--listen") {
            options.listen = parseListenAddress(takeValue());
        } else if (name == "--world") {
            if (options.world)
                throw UsageError("--world given twice");
            options.world = takeValue();
        } else if (name == "--data") {
            options.dataDir = takeValue();
        } else if (name == "--country") {
            const auto pair = takeValue();
            const auto eq = pair.find('=');
            if (eq != 2 || pair.size() == 3)
                throw UsageError("--country " + pair + ": expected CC=FILE, e.g. DE=de.csv");
            std::string code = pair.substr(0, 2);
            std::transform(code.begin(), code.end(), code.begin(), [](char c) {
                return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            });
            const bool duplicate = std::any_of(options.countries.begin(), options.countries.end(),
                                               [&](const CountryFile& c) { return c.code == code; });
            if (duplicate)
                throw UsageError("--country " + code + " given twice");
            options.countries.push_back({code, pair.substr(3)});
        } else {
            throw UsageError("unknown argument " + args[i]);
        }
    }
    return options;
}

std::string usage()
{
    return "Usage: quorvane-rankd [--listen ADDRESS:PORT] [--world FILE] [--country CC=FILE]... [--data "
           "DIR]\n"
           "\n"
           "Answers GET /data?cli=10&dat=snba&url=DOMAIN with the domain's world rank and its best\n"
           "country rank, as XML, from top-site lists in the common CSV form \"rank,domain\"\n"
           "(as Tranco, Majestic and Cisco Umbrella publish them).\n"
           "\n"
           "  --listen ADDRESS:PORT  where to listen (default 127.0.0.1:47380); port 0 takes a free\n"
           "                         port. The first line on standard output is\n"
           "                         \"listening on ADDRESS:PORT\" with the real port.\n"
           "  --world FILE           the world list (default: DIR/world.csv)\n"
           "  --country CC=FILE      a country list; CC is an ISO 3166-1 alpha-2 code. May be repeated.\n"
           "                         A domain's country rank comes from the list where it ranks best.\n"
           "  --data DIR             the bundled lists (default " +
           Options::defaultDataDir().string() +
           ")\n"
           "  --help                 show this text\n"
           "\n"
           "Without --world and --country it serves DIR/world.csv and every DIR/country/CC.csv.\n"
           "With either, it serves only the lists named (the world list defaulting to DIR/world.csv).\n"
           "Stop it with SIGINT or SIGTERM.\n";
}

} // namespace rankd
