// SPDX-License-Identifier: GPL-3.0-or-later
#include "notices.h"

#include <cstdio>

namespace rankd {

// Builds one-line notices from a word and its key=value fields, escaping each value so that a
// reader can split the line at blanks and each field at its first '='.
std::string percentEncoded(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte >= 0x7f || c == '%' || c == '=') {
            // Room for three characters and the terminator: a blank becomes %20.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", unsigned(byte));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string noticeLine(std::string_view word, const NoticeFields& fields)
{
    std::string line(word);
    for (const auto& [key, value] : fields)
        line += " " + key + "=" + percentEncoded(value);
    return line;
}

} // namespace rankd
