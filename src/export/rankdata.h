// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "listset.h"
#include "rankhistory.h"
#include "ranklist.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::exporting {

// The most country lists a row has columns for.
inline constexpr std::size_t maxCountryColumns = 32;

// What the export shows of one line; 0 stands for no rank.
struct Found
{
    std::string line; // UTF-8, as given
    std::string name; // the name whose ranks these are
    bool byRegistrable = false;
    bool ranked = false; // any list knows it
    // As the window shows the line: both only when the reply carries a country rank.
    std::uint32_t shownWorld = 0;
    std::uint32_t shownCountry = 0;
    std::uint32_t world = 0;                                // in the world list
    std::array<std::uint32_t, maxCountryColumns> country{}; // in each country list, by column
    // Over the sets the history keeps: the previous set's ranks, and the best and worst of all.
    std::uint32_t previousWorld = 0;
    std::uint32_t previousPreferred = 0;
    std::uint32_t bestWorld = 0, worstWorld = 0;
    std::uint32_t bestPreferred = 0, worstPreferred = 0;
};

// The set the service would serve, as a start chooses it, with the rank history kept beside a
// downloaded set. Read-only once loaded, so lines are looked up on several threads at once.
class RankData
{
public:
    // `serviceOptions` over the settings file's defaults. Throws ExportError.
    explicit RankData(const std::vector<std::string>& serviceOptions);

    void lookUp(std::string_view utf8Line, Found& found) const;

    // The country lists, the preferred one first, then by code.
    const std::vector<std::string>& countryCodes() const { return codes_; }
    // A country column's bucket of a rank; 0 when the list has no buckets.
    std::uint32_t bucket(std::size_t column, std::uint32_t rank) const;
    bool hasBuckets(std::size_t column) const { return !buckets_[column].empty(); }
    // Sets kept by the history, the served one included; 0 without a history.
    std::size_t historySets() const { return history_ ? history_->size() : 0; }
    const rankd::RankHistory* history() const { return history_ ? &*history_ : nullptr; }
    const std::string& preferred() const { return preferred_; }

    const rankd::ServedLists& served() const { return served_; }
    // The set's info.txt, when it has one.
    const std::map<std::string, std::string>& info() const { return info_; }
    std::string trancoDate() const;
    std::string cruxMonth(const std::string& code) const;
    // For the sources sheet: the notes of the load (lists left out, an index not used).
    const std::vector<std::string>& notes() const { return notes_; }

private:
    bool lookUpName(std::string_view name, Found& found) const;
    void addHistory(Found& found) const;

    rankd::ServedLists served_;
    rankd::CountryRule shownRule_;
    std::string preferred_;
    std::vector<std::string> codes_;
    std::vector<std::vector<rankd::RankList::BucketBound>> buckets_;
    std::map<std::string, std::string> info_;
    std::optional<rankd::RankHistory> history_;
    std::vector<std::string> notes_;
};

} // namespace quorvane::exporting
