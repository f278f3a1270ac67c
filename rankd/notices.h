// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rankd {

// Lines on standard output, beside "serving ...", for the programs that start the service (the
// launcher turns them into words for its user):
//   not-serving reason=usage|settings|lists|other [file=FILE] [line=N] [key=KEY] detail=TEXT
//   fallback reason=damaged-set file=FILE detail=TEXT
//   update-failed at=TIME detail=TEXT [world=N in-use=N]
// Each field is one word: its value is percent-encoded.
using NoticeFields = std::vector<std::pair<std::string, std::string>>;

std::string noticeLine(std::string_view word, const NoticeFields& fields);

// Blanks, '%', '=' and every byte that is not printable ASCII as %XX.
std::string percentEncoded(std::string_view value);

} // namespace rankd
