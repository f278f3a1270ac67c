// SPDX-License-Identifier: GPL-3.0-or-later
#include "reply.h"

namespace rankd {

std::string escapeXml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // Attribute values are cut as plain text; '=' would let a value pose as another attribute.
        case '=':
            out += "&#61;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string formatReply(std::string_view domain, const Ranking& ranking)
{
    const auto host = escapeXml(domain);
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                      "\n"
                      R"(<RANKDATA VER="1"><SITE HOST=")" +
                      host + R"(">)";
    if (ranking.world || !ranking.countries.empty()) {
        // TEXT stays empty rather than invented when only a country list knows the domain.
        xml += R"(<POPULARITY URL=")" + host + R"(/" TEXT=")" +
               (ranking.world ? std::to_string(*ranking.world) : std::string()) + R"(" SOURCE="list"/>)";
    }
    if (ranking.world)
        xml += R"(<REACH RANK=")" + std::to_string(*ranking.world) + R"("/>)";
    for (const auto& [code, name, rank] : ranking.countries) {
        xml += R"(<COUNTRY CODE=")" + escapeXml(code) + R"(" NAME=")" + escapeXml(name) + R"(" RANK=")" +
               std::to_string(rank) + R"("/>)";
    }
    xml += "</SITE></RANKDATA>\n";
    return xml;
}

} // namespace rankd
