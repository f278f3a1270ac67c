// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "countrynames.h"
#include "rankstore.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace rankd {

// An index that cannot be used; the message says why in plain words.
class IndexError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The file name of the index in a downloaded set.
inline constexpr const char* indexFileName = "index.bin";

// Writes the lists of `store` as an index: the parsed and ranked lists in a layout a start maps
// as it is, instead of parsing millions of rows again. Every list of the store must keep its
// names in one table. Throws IndexError, and std::system_error when the file cannot be written.
void writeIndex(const RankStore& store, const std::filesystem::path& file);

// The lists of an index file, answered from the file mapped read-only. The file is untrusted:
// its checksum is checked when it is opened, and every offset and length before it is used, so a
// damaged or hostile file gives wrong answers at worst, never a read outside it.
class IndexedStore final : public RankSource
{
public:
    // Throws IndexError: missing, cut short, damaged, of another format version, or with less than
    // a start needs of it. Every check of the file is made here: what opens, serves.
    static std::shared_ptr<const IndexedStore> open(const std::filesystem::path& file,
                                                    const CountryNames& names, CountryRule rule);
    // Over bytes the caller keeps alive; `verifyChecksum` false lets a fuzzer reach the checks
    // behind it.
    static std::shared_ptr<const IndexedStore> fromBytes(std::span<const std::byte> bytes,
                                                         const CountryNames& names, CountryRule rule,
                                                         bool verifyChecksum = true);
    ~IndexedStore() override;

    Ranking lookup(std::string_view domain) const override;
    // Of at most the world list's best 1,000, all the index holds (the start-up figure).
    double countryCoverage(std::size_t first) const override;
    std::size_t worldSize() const override;
    std::vector<std::string> countryCodes() const override;
    const CountryRule& rule() const override { return rule_; }

    struct Layout; // the checked places of the sections in the file

private:
    class Mapping;
    IndexedStore(std::unique_ptr<Mapping> mapping, std::span<const std::byte> bytes,
                 const CountryNames& names, CountryRule rule, bool verifyChecksum);

    static constexpr std::uint32_t noName = 0xFFFFFFFF;
    std::uint32_t findName(std::string_view name) const;
    std::string_view nameAt(std::uint32_t index) const;
    std::optional<std::uint32_t> rankIn(std::size_t list, std::uint32_t name) const;

    std::unique_ptr<Mapping> mapping_;
    std::span<const std::byte> bytes_;
    std::unique_ptr<Layout> layout_;
    std::vector<std::string> codes_; // of the country lists, in file order
    std::vector<std::string> countryNames_;
    CountryRule rule_;
};

} // namespace rankd
