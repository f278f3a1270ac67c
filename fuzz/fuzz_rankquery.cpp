// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary replies through body decoding and the rank cuts. The first input line is the
// Content-Type, the rest the body bytes.
#include "lookup/bodydecode.h"
#include "lookup/rankcut.h"
#include "lookup/rankrequest.h"
#include "lookup/textrules.h"

#include "require.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string_view contentType = input.substr(0, newline);
    const std::string_view body =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    const QString reply = decodeBody(contentType, body);
    const QString domain = QStringLiteral("site.example");
    const QString line = resultLine(domain, reply);

    require(line.startsWith(domain));
    if (textrules::pos(QStringLiteral("COUNTRY CODE="), reply) == 0) {
        require(line == domain + QStringLiteral("  暂无排行信息"));
    } else {
        require(!worldText(reply).contains(u'"') && !countryText(reply).contains(u'"'));
        require(line.size() <= domain.size() + 14 + 2 * reply.size());
    }

    // The encoded domain may only hold characters that cannot change the request.
    const std::string encoded = percentEncodeQueryValue(reply.left(64));
    for (const char c : encoded)
        require(c > ' ' && c < 0x7F && c != '&' && c != '#' && c != '?' && c != '+');
    return 0;
}
