// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "options.h"

#include <string>
#include <string_view>

namespace rankd {

// Which proxy a download goes through: the proxy setting (--proxy, or proxy in rankd.conf), else
// the system's (platform/systemproxy.h), else none.
struct ProxyUse
{
    std::string url;     // empty: straight to the server
    std::string noProxy; // with setOnHandle, the hosts reached directly
    // For the progress line: "setting", "environment VARIABLE", "system" or "direct".
    std::string from;
    bool setOnHandle = false; // whether libcurl must be given url and noProxy
};

ProxyUse proxyFor(const Options& options, std::string_view url);

// The proxy as it may be shown: "http://proxy.example:3128", without a user name or password.
std::string shownProxy(std::string_view proxyUrl);

} // namespace rankd
