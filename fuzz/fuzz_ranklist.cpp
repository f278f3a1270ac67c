// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary files through the list reader: unpacking (plain, gzip, bzip2, xz, zip), every
// layout, origins and buckets. A bad file must end in one ListError whose message is printable. The
// text is parsed whole and again in pieces, as a file unpacks, cut at places the text itself picks:
// both must give the same list, or both fail. (Which fault a bad text is named by may depend on the
// pieces: a NUL byte is looked for in each piece before its lines are read.)
#include "listfile.h"
#include "ranklist.h"

#include "require.h"
#include "uniquefd.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Piece lengths from a hash of the text, so every input is cut its own way, lines included.
std::vector<std::string_view> piecesOf(std::string_view text)
{
    std::uint32_t h = 2166136261u;
    for (const char c : text.substr(0, 64))
        h = (h ^ std::uint8_t(c)) * 16777619u;
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        h = h * 1103515245u + 12345u;
        const std::size_t length = 1 + (h >> 16) % (text.size() < 64 ? 8 : 97);
        pieces.push_back(text.substr(0, length));
        text.remove_prefix(std::min(length, text.size()));
    }
    return pieces;
}

// The bytes as a file of their own, kept in memory, read as the service reads a list file; `path`
// names it.
std::string readAsFile(std::string_view bytes, const rankd::ReadLimits& limits, std::string& path)
{
    const common::UniqueFd file(::memfd_create("fuzz.csv", MFD_CLOEXEC));
    require(bool(file));
    for (std::string_view rest = bytes; !rest.empty();) {
        const ssize_t n = ::write(file.get(), rest.data(), rest.size());
        require(n > 0);
        rest.remove_prefix(std::size_t(n));
    }
    path = "/proc/self/fd/" + std::to_string(file.get());
    std::string text;
    rankd::readListFile(path, limits, [&text](std::string_view chunk) { text.append(chunk); });
    return text;
}

struct Outcome
{
    std::optional<rankd::RankList> list;
    std::string error;
};

template <typename Parse> Outcome attempt(Parse parse)
{
    Outcome outcome;
    try {
        outcome.list = parse();
    } catch (const rankd::ListError& e) {
        outcome.error = e.what();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    rankd::ReadLimits limits;
    limits.maxBytes = 8 << 20; // keeps each run short; the caps are what is being tried
    limits.ratioFloor = 1 << 20;
    std::string path;
    std::string text;
    try {
        text = readAsFile(bytes, limits, path);
    } catch (const rankd::ListError& e) {
        const std::string_view message = e.what();
        require(message.starts_with(path));
        for (const char c : message)
            require(c >= 0x20 && c < 0x7F);
        return 0;
    }
    auto whole = attempt([&] { return rankd::RankList::parse(text, "fuzz.csv"); });
    const auto pieces = piecesOf(text);
    const auto cut = attempt([&] { return rankd::RankList::parse(pieces, "fuzz.csv"); });
    require(whole.list.has_value() == cut.list.has_value());
    if (!whole.list) {
        for (const auto& error : {whole.error, cut.error}) {
            require(error.starts_with("fuzz.csv"));
            for (const char c : error)
                require(c >= 0x20 && c < 0x7F);
        }
        return 0;
    }
    auto& list = *whole.list;
    require(list.size() > 0 && list.size() == cut.list->size() && list.bucketed() == cut.list->bucketed());
    list.forEach(
        [&](std::string_view domain, std::uint32_t rank) { require(cut.list->find(domain) == rank); });
    const bool bucketed = list.bucketed();
    list.rankWithinBuckets(&list);
    std::uint32_t places = 0;
    list.forEach([&](std::string_view domain, std::uint32_t rank) {
        require(!domain.empty() && list.find(domain) == rank);
        require(!bucketed || rank <= list.size());
        ++places;
    });
    require(places == list.size());
    return 0;
}
