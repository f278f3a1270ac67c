// SPDX-License-Identifier: GPL-3.0-or-later
#include "systemnet.h"

#include "ascii.h"

// libcurl brings winsock2.h, which must come before windows.h.
#include <curl/curl.h>

#include <windows.h>

#include <winhttp.h>

#include <memory>
#include <vector>

namespace rankd {
namespace {

struct GlobalFreer
{
    void operator()(wchar_t* p) const { GlobalFree(p); }
};
using GlobalText = std::unique_ptr<wchar_t, GlobalFreer>;

std::string utf8(const wchar_t* text)
{
    if (!text || !*text)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(out.find('\0'));
    return out;
}

std::vector<std::string> split(const std::string& text, std::string_view separators)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find_first_of(separators, start), text.size());
        const auto part = common::trim(std::string_view(text).substr(start, end - start), " \t");
        if (!part.empty())
            parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

// "proxy:8080" for every scheme, or "http=a:80;https=b:443;socks=c:1080", as the Internet settings
// write it; the entry for `scheme`, with a scheme of its own.
std::string proxyFor(const std::string& setting, bool secure)
{
    std::string plain;
    std::string socks;
    for (const auto& entry : split(setting, "; ")) {
        const auto eq = entry.find('=');
        if (eq == std::string::npos) {
            plain = entry;
            continue;
        }
        const auto kind = common::lowerAscii(entry.substr(0, eq));
        const auto where = entry.substr(eq + 1);
        if (kind == (secure ? "https" : "http"))
            return where.find("://") == std::string::npos ? "http://" + where : where;
        if (kind == "socks")
            socks = where;
    }
    if (!plain.empty())
        return plain.find("://") == std::string::npos ? "http://" + plain : plain;
    // The Internet settings' "Socks" proxy is SOCKS 4; the proxy resolves the names.
    return socks.empty() ? std::string() : "socks4a://" + socks;
}

// The bypass list ("*.example.com;<local>;10.*") as far as libcurl's no-proxy list can say it:
// names and addresses, a leading "*." as the names under one. "<local>" (names without a dot) and
// address patterns have no such form; loopback is always reached directly.
std::string noProxyFor(const std::string& bypass)
{
    std::string list = "localhost,127.0.0.1,::1";
    for (auto entry : split(bypass, "; ")) {
        if (entry == "*")
            return "*";
        if (entry.starts_with("*."))
            entry.erase(0, 1);
        if (entry == "<local>" || entry.find('*') != std::string::npos)
            continue;
        list += "," + entry;
    }
    return list;
}

} // namespace

std::optional<SystemProxy> systemProxy(std::string_view url)
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
        return std::nullopt;
    const GlobalText autoConfig(config.lpszAutoConfigUrl);
    const GlobalText proxy(config.lpszProxy);
    const GlobalText bypass(config.lpszProxyBypass);
    // A proxy auto-config script is not run: only a fixed proxy is taken.
    const auto setting = utf8(proxy.get());
    if (setting.empty())
        return std::nullopt;
    const bool secure = common::lowerAscii(url.substr(0, 8)) == "https://";
    auto chosen = proxyFor(setting, secure);
    if (chosen.empty())
        return std::nullopt;
    return SystemProxy{std::move(chosen), noProxyFor(utf8(bypass.get())), "the Internet settings", true};
}

long downloadTlsOptions()
{
    return CURLSSLOPT_REVOKE_BEST_EFFORT;
}

} // namespace rankd
