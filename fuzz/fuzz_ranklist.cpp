// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary files through the list reader: unpacking (plain, gzip, bzip2, xz, zip), every
// layout, origins and buckets. A bad file must end in one ListError whose message is printable.
#include "listfile.h"
#include "ranklist.h"

#include "require.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    rankd::ReadLimits limits;
    limits.maxBytes = 8 << 20; // keeps each run short; the caps are what is being tried
    limits.ratioFloor = 1 << 20;
    try {
        auto list = rankd::RankList::parse(rankd::readListBytes(bytes, "fuzz.csv", limits), "fuzz.csv");
        require(list.size() > 0);
        const bool bucketed = list.bucketed();
        list.rankWithinBuckets(&list);
        std::uint32_t places = 0;
        list.forEach([&](std::string_view domain, std::uint32_t rank) {
            require(!domain.empty() && list.find(domain) == rank);
            require(!bucketed || rank <= list.size());
            ++places;
        });
        require(places == list.size());
    } catch (const rankd::ListError& e) {
        const std::string_view message = e.what();
        require(message.starts_with("fuzz.csv"));
        for (const char c : message)
            require(c >= 0x20 && c < 0x7F);
    }
    return 0;
}
