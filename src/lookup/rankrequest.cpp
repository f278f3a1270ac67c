// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/rankrequest.h"

#include <algorithm>

namespace {
// Checks the host setting and builds the request address from it. parseRankDataHost lets through
// only ASCII letters, digits, ".", "-" and "_" in the host, so rankRequestUrl can join it
// unescaped; the domain is free text and goes through percentEncodeQueryValue first.
bool isHostChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
           c == u'-' || c == u'_';
}
} // namespace

std::optional<RankEndpoint> parseRankDataHost(const QString& setting)
{
    // Splitting at the last colon leaves any earlier one in the host, where isHostChar refuses it:
    // "a:b:80" gives nullopt.
    const qsizetype colon = setting.lastIndexOf(u':');
    const QString host = colon < 0 ? setting : setting.left(colon);
    if (host.isEmpty() || !std::all_of(host.begin(), host.end(), isHostChar))
        return std::nullopt;
    RankEndpoint endpoint{host.toStdString(), 80};
    if (colon >= 0) {
        const QString portText = setting.mid(colon + 1);
        // toInt alone would take "+80" or " 80"; a port is digits only.
        if (portText.isEmpty() || portText.size() > 5 ||
            !std::all_of(portText.begin(), portText.end(),
                         [](QChar c) { return c.isDigit() && c < u'\x80'; }))
            return std::nullopt;
        // Five digits at most, so the number fits an int; "99999" gets this far and fails the
        // range check.
        endpoint.port = portText.toInt();
        if (endpoint.port < 1 || endpoint.port > 65535)
            return std::nullopt;
    }
    return endpoint;
}

std::string percentEncodeQueryValue(const QString& value)
{
    // Unreserved characters stay as they are, and ":" "/" too, which cannot end the value.
    return value.toUtf8().toPercentEncoding(QByteArrayLiteral(":/")).toStdString();
}

std::string rankRequestUrl(const RankEndpoint& endpoint, const QString& domain)
{
    std::string url = "http://" + endpoint.host;
    if (endpoint.port != 80)
        url += ':' + std::to_string(endpoint.port);
    return url + "/data?cli=10&dat=snba&url=" + percentEncodeQueryValue(domain);
}
