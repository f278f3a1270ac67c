// SPDX-License-Identifier: GPL-3.0-or-later
#include "proxy.h"

#include "platform/systemnet.h"

namespace rankd {

ProxyUse proxyFor(const Options& options, std::string_view url)
{
    // The setting wins before the system is asked, and it comes with no list of exempt hosts.
    if (options.proxy)
        return {*options.proxy, {}, "setting", true};
    if (auto system = systemProxy(url)) {
        auto from = system->setOnHandle ? std::string("system") : system->from;
        // The prefix is 21 characters long, so "environment variable https_proxy" becomes
        // "environment https_proxy".
        if (from.starts_with("environment variable "))
            from = "environment " + from.substr(21);
        return {std::move(system->url), std::move(system->noProxy), std::move(from), system->setOnHandle};
    }
    return {{}, {}, "direct", false};
}

std::string shownProxy(std::string_view proxyUrl)
{
    std::string_view scheme;
    auto rest = proxyUrl;
    if (const auto at = rest.find("://"); at != std::string_view::npos) {
        scheme = rest.substr(0, at + 3);
        rest.remove_prefix(at + 3);
    }
    const auto hostEnd = rest.find_first_of("/?#");
    const auto authority = rest.substr(0, hostEnd);
    // A password in the clear is not for the screen nor for a log.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    return std::string(scheme) + std::string(rest.substr(0, rest.find_first_of("/?#")));
}

} // namespace rankd
