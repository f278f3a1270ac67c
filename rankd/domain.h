// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rankd {

// Turns what a user typed, or what a list holds, into the lower-case ASCII host name the lists
// are keyed on: scheme, user, port, path and trailing dots dropped, internationalised names
// IDNA-encoded. Empty when nothing usable is left.
std::optional<std::string> normaliseDomain(std::string_view input);

// Whether `name` is already in the form normaliseDomain gives: lower-case letters, digits,
// '-', '_' and dots between non-empty labels.
bool isNormalHostName(std::string_view name);

// The registrable domain of a normalised host by the public suffix list ("m.baidu.com" gives
// "baidu.com", "news.bbc.co.uk" gives "bbc.co.uk"), as a suffix of `host`; empty when the host is a
// public suffix itself.
std::string_view registrableDomain(const std::string& host);

} // namespace rankd
