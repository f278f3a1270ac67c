// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the index reader as a start would map them, with the checksum check
// left out so that the checks behind it are reached: every input is refused with an IndexError or
// answers look-ups and the start-up figure from within its own bytes, throwing nothing.
#include "countrynames.h"
#include "rankindex.h"

#include "require.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto names = rankd::CountryNames::load();
    // Mapped files start on a page; the fuzzer's bytes need not be aligned at all.
    std::vector<std::uint64_t> aligned((size + 7) / 8);
    if (size > 0)
        std::memcpy(aligned.data(), data, size);
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(aligned.data()), size);
    for (const bool anyCountry : {false, true}) {
        try {
            const auto store = rankd::IndexedStore::fromBytes(bytes, names, {"CN", anyCountry}, false);
            for (const char* domain : {"example.com", "www.example.com", "a", "site0000001.com"}) {
                const auto ranking = store->lookup(domain);
                require(anyCountry || ranking.countries.empty() || ranking.countries.front().code == "CN");
            }
            // What a start asks of every index that opens, outside the index's fallback.
            const double share = store->countryCoverage(1000);
            require(share >= 0 && share <= 1);
            require(store->countryCodes().size() + 1 <= size);
        } catch (const rankd::IndexError& e) {
            require(std::strlen(e.what()) > 0);
        }
    }
    return 0;
}
