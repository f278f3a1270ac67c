// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ranksource.h"

#include <string>
#include <string_view>

namespace rankd {

// The XML reply for one domain. `domain` is the normalised name, empty when the query held
// nothing usable. Clients cut the ranks out as plain text, so the element and attribute layout
// is fixed: values in double quotes, one blank between attributes, "/>" right after the last value.
std::string formatReply(std::string_view domain, const Ranking& ranking);

std::string escapeXml(std::string_view text);

} // namespace rankd
