// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rankd {

// The proxy the system names for an address, when the update is given none of its own.
struct SystemProxy
{
    std::string url;     // "http://proxy.example:8080"
    std::string noProxy; // hosts reached directly, as CURLOPT_NOPROXY takes them; may be empty
    std::string from;    // for the user: "environment variable https_proxy", "the Internet settings"
    // Whether libcurl must be told it: on Linux libcurl reads the same environment variables itself.
    bool setOnHandle = false;
};

// On Linux libcurl's environment variables (https_proxy, http_proxy, all_proxy and no_proxy, as
// libcurl reads them), on Windows the user's fixed proxy and its bypass list from the Internet
// settings (WinHTTP's IE configuration). Nothing when none applies to `url`.
std::optional<SystemProxy> systemProxy(std::string_view url);

// CURLOPT_SSL_OPTIONS for downloads. Windows' TLS checks revocation, which fails where the
// certificate authority's revocation server cannot be reached (behind many proxies); there it is
// checked as far as it can be, and a certificate known to be revoked still stops the download.
long downloadTlsOptions();

} // namespace rankd
