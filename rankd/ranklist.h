// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rankd {

// A list that cannot be used; the message names the file, the line and what is wrong.
class ListError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One top-site list (`rank,domain` rows) kept as a single text buffer and an open-addressing
// index of offsets into it, so a million rows cost little more than the file itself.
class RankList
{
public:
    // Throws ListError.
    static RankList load(const std::filesystem::path& file);
    // `name` stands for the file in error messages.
    static RankList parse(std::string text, const std::string& name);

    // The best rank of a normalised domain, if listed.
    std::optional<std::uint32_t> find(std::string_view domain) const;
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry
    {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t rank = 0;
    };

    std::string_view domainOf(const Entry& e) const { return {text_.data() + e.offset, e.length}; }
    struct Slot
    {
        std::uint32_t entry = 0; // entry index + 1; 0 marks a free slot
        std::uint32_t check = 0; // high hash bits, so most probes need not touch the text
    };

    Slot* slotFor(std::string_view domain);
    const Slot* slotFor(std::string_view domain) const;
    static std::uint32_t checkOf(std::size_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

    std::string text_;
    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
};

} // namespace rankd
