// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <string>

struct RankEndpoint
{
    std::string host;
    int port = 80;
};

// Reads the RankDataHost setting, "host" or "host:port"; nullopt when it is not one of those.
std::optional<RankEndpoint> parseRankDataHost(const QString& setting);

// "http://host[:port]/data?cli=10&dat=snba&url=<domain>", the domain percent-encoded as UTF-8 so that
// blanks, "&", "#" or non-ASCII text cannot change the request; ":80" is left out.
std::string rankRequestUrl(const RankEndpoint& endpoint, const QString& domain);

// The domain as a URL query value: unreserved bytes and ":" "/" as they are, the rest as %XX.
std::string percentEncodeQueryValue(const QString& value);
