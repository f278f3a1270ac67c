// SPDX-License-Identifier: GPL-3.0-or-later
#include "systemnet.h"

#include "ascii.h"

#include <cstdlib>
#include <vector>

namespace rankd {
namespace {

// An empty variable counts as unset. `which` is written only on success, so after a chain of
// fallbacks it holds the name that supplied the value.
std::optional<std::string> variable(const char* name, std::string& which)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    which = name;
    return std::string(value);
}

// The host of an http(s) URL, lower case, without port or brackets.
std::string hostOf(std::string_view url)
{
    auto rest = url;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    // The path goes before the search for '@', which a path or query may hold too.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    // An IPv6 address has colons of its own, so its brackets mark the end: "[::1]:80" gives "::1".
    if (rest.starts_with('['))
        return common::lowerAscii(rest.substr(1, rest.find(']') - 1));
    return common::lowerAscii(rest.substr(0, rest.find(':')));
}

// libcurl's rule: "*" matches every host, and a name matches itself and the names under it.
bool exempt(const std::string& noProxy, const std::string& host)
{
    std::size_t start = 0;
    while (start <= noProxy.size()) {
        const auto end = std::min(noProxy.find(',', start), noProxy.size());
        auto entry =
            common::lowerAscii(common::trim(std::string_view(noProxy).substr(start, end - start), " \t"));
        start = end + 1;
        if (entry == "*")
            return true;
        // ".example.com" is taken as "example.com", which covers the name itself too.
        while (entry.starts_with('.'))
            entry.erase(0, 1);
        if (entry.empty())
            continue;
        if (host == entry || (host.size() > entry.size() && host.ends_with("." + entry)))
            return true;
    }
    return false;
}

} // namespace

std::optional<SystemProxy> systemProxy(std::string_view url)
{
    const bool secure = common::lowerAscii(url.substr(0, 8)) == "https://";
    std::string which;
    // libcurl reads http_proxy in lower case only: a CGI program's HTTP_PROXY comes from a request.
    std::optional<std::string> proxy =
        secure ? variable("https_proxy", which) : variable("http_proxy", which);
    if (!proxy && secure)
        proxy = variable("HTTPS_PROXY", which);
    if (!proxy)
        proxy = variable("all_proxy", which);
    if (!proxy)
        proxy = variable("ALL_PROXY", which);
    if (!proxy)
        return std::nullopt;
    // Takes the name that `variable` reports, so that `which` still names the proxy's variable in
    // the result.
    std::string ignored;
    const auto noProxy =
        variable("no_proxy", ignored) ? variable("no_proxy", ignored) : variable("NO_PROXY", ignored);
    if (noProxy && exempt(*noProxy, hostOf(url)))
        return std::nullopt;
    return SystemProxy{*proxy, noProxy.value_or(""), "environment variable " + which, false};
}

long downloadTlsOptions()
{
    // No option bits are set, so libcurl's defaults stand.
    return 0;
}

} // namespace rankd
