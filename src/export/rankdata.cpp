// SPDX-License-Identifier: GPL-3.0-or-later
#include "rankdata.h"
#include "paths.h"

#include "quorvane/export.h"

#include "countrynames.h"
#include "domain.h"
#include "options.h"
#include "rankstore.h"
#include "settings.h"

#include <algorithm>

namespace quorvane::exporting {
namespace {

// Loads the rank lists once, in RankData's constructor, and answers look-ups from them afterwards.
// The constructor settles options, lists, column order, set info, history and buckets in that
// order, as later steps read what earlier ones set. lookUp() normalises a line, tries the name and
// then its registrable domain through lookUpName(), and has addHistory() compare the ranks with
// earlier sets. A column number indexes codes_, buckets_ and Found::country alike, so the three
// must keep one order.
rankd::Options serviceOptionsOf(const std::vector<std::string>& args)
{
    try {
        // Both parses sit inside the try, so a UsageError over the settings file is reported like
        // one over the arguments.
        return rankd::parseOptions(args, rankd::parseOptions(rankd::readSettings(rankd::settingsFile())));
    } catch (const rankd::UsageError& e) {
        throw ExportError(Status::usage, e.what());
    }
}

std::string valueOf(const std::map<std::string, std::string>& map, const std::string& key)
{
    const auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

} // namespace

RankData::RankData(const std::vector<std::string>& serviceOptions)
{
    const auto options = serviceOptionsOf(serviceOptions);
    if (options.update || options.help || options.version)
        throw ExportError(Status::usage,
                          "give quorvane-rankd's list options only, not --update, --help or --version");
    shownRule_ = {options.preferCountry, options.anyCountry};
    preferred_ = options.preferCountry;
    // Every country's rank is wanted, for its bucket column; what the window would show is found
    // from them by the rule the service serves with.
    auto loading = options;
    // Set on a copy: shownRule_ keeps the anyCountry that was asked for.
    loading.anyCountry = true;
    try {
        // As a start of the service would: a damaged downloaded set gives way to the bundled lists.
        served_ = rankd::loadServedLists(loading, rankd::CountryNames::load(), rankd::Fallback::toBundled);
    } catch (const rankd::UsageError& e) {
        throw ExportError(Status::usage, e.what());
    } catch (const std::exception& e) {
        throw ExportError(Status::failed, std::string("cannot read the rank data: ") + e.what());
    }
    notes_ = served_.notes;
    if (served_.fallback)
        notes_.push_back(served_.fallback->file.string() + ": " + served_.fallback->detail +
                         "; the bundled lists are used instead");

    codes_ = served_.store->countryCodes();
    // Found::country has only this many slots, and lookUpName() writes to it by an index into
    // codes_.
    if (codes_.size() > maxCountryColumns)
        codes_.resize(maxCountryColumns);
    const auto preferredAt = std::find(codes_.begin(), codes_.end(), preferred_);
    // Moves one code to the front and keeps the others in order: with cn preferred, de, cn, us
    // becomes cn, de, us.
    if (preferredAt != codes_.end())
        std::rotate(codes_.begin(), preferredAt, preferredAt + 1);

    // Stays empty for a source that is neither downloaded nor bundled; info_ is then empty too.
    std::filesystem::path folder;
    if (served_.source == rankd::ListSource::downloaded)
        folder = rankd::Options::downloadedListsDir();
    else if (served_.source == rankd::ListSource::bundled)
        folder = options.dataDir;
    if (!folder.empty())
        info_ = rankd::ListFolder::info(folder);

    const auto historyFile = folder / rankd::historyFileName;
    // With an error code, a check that fails counts as no history file instead of throwing.
    std::error_code ec;
    if (served_.source == rankd::ListSource::downloaded && std::filesystem::exists(historyFile, ec)) {
        try {
            auto history = rankd::RankHistory::read(historyFile, false);
            const auto& newest = history.info(0);
            // Written with the set it lies beside; one of another set would compare the wrong ranks.
            if (valueOf(newest, "date") == valueOf(info_, "date") &&
                valueOf(newest, "world.date") == valueOf(info_, "world.date"))
                history_ = std::move(history);
            else
                notes_.push_back(displayPath(historyFile) +
                                 " is of another set or country; no change is shown");
        } catch (const rankd::HistoryError& e) {
            notes_.push_back(displayPath(historyFile) + " " + e.what() + "; no change is shown");
        }
    }

    // A column whose bounds are not found below keeps an empty vector, which hasBuckets() reports
    // as no buckets.
    buckets_.resize(codes_.size());
    // Null when the store is of another type; the bounds then come from the text in the history's
    // newest info, if a history was accepted.
    const auto* parsed = dynamic_cast<const rankd::RankStore*>(served_.store.get());
    for (std::size_t c = 0; c < codes_.size(); ++c) {
        if (parsed) {
            for (const auto& country : parsed->countries()) {
                if (country.code == codes_[c])
                    buckets_[c] = country.list.bucketBounds();
            }
        } else if (history_) {
            buckets_[c] = rankd::parseBuckets(valueOf(history_->info(0), "buckets." + codes_[c]));
        }
    }
}

// The column must be below the number of countryCodes(); it is not checked.
std::uint32_t RankData::bucket(std::size_t column, std::uint32_t rank) const
{
    return rankd::bucketOf(buckets_[column], rank);
}

std::string RankData::trancoDate() const
{
    const auto date = valueOf(info_, "world.date");
    return date.empty() ? valueOf(info_, "date") : date;
}

std::string RankData::cruxMonth(const std::string& code) const
{
    return valueOf(info_, "country." + code + ".month");
}

// On false, found is untouched, so lookUp() can try again with the registrable domain.
bool RankData::lookUpName(std::string_view name, Found& found) const
{
    auto ranking = served_.store->lookup(name);
    if (!ranking.world && ranking.countries.empty())
        return false;
    found.ranked = true;
    found.world = ranking.world.value_or(0);
    // The columns are filled before shownRule_ is applied, as they want every country's rank. A
    // code without a column is passed over here but can still be the shown one.
    for (const auto& rank : ranking.countries) {
        for (std::size_t c = 0; c < codes_.size(); ++c) {
            if (codes_[c] == rank.code)
                found.country[c] = rank.rank;
        }
    }
    // The window shows both ranks when the reply carries a country rank, the first one as China's.
    shownRule_.apply(ranking.countries);
    if (!ranking.countries.empty()) {
        found.shownWorld = found.world;
        found.shownCountry = ranking.countries.front().rank;
    }
    return true;
}

void RankData::lookUp(std::string_view utf8Line, Found& found) const
{
    // A full reset, so nothing of an earlier line stays when the same Found is passed again.
    found = Found{};
    found.line = utf8Line;
    const auto name = rankd::normaliseDomain(utf8Line);
    // Text that gives no domain name leaves only line set, with every rank 0.
    if (!name)
        return;
    found.name = *name;
    if (!lookUpName(*name, found)) {
        // A name no list holds gets the ranks of its registrable domain, when that one is listed.
        const auto registrable = rankd::registrableDomain(*name);
        if (!registrable.empty() && registrable != *name && lookUpName(registrable, found)) {
            found.byRegistrable = true;
            found.name = std::string(registrable);
        }
    }
    // Also reached when no current list holds the name, so one that has dropped out can still show
    // its earlier ranks.
    addHistory(found);
}

void RankData::addHistory(Found& found) const
{
    // Set 0 is the served one, so a history of one set has nothing to compare with.
    if (!history_ || history_->size() < 2 || found.name.empty())
        return;
    rankd::WwwBuffer buffer;
    // The history may hold the name with www, without it, or both. The found form's ranks win, and
    // the other form only fills those that are 0.
    const auto other = rankd::otherWwwForm(found.name, buffer);
    const auto first = history_->find(found.name);
    const auto second = other.empty() ? std::nullopt : history_->find(other);
    if (!first && !second)
        return;
    // Column 0 is the preferred country's only if its list was loaded; otherwise it belongs to
    // another country and must not count here.
    const bool preferredListed = !codes_.empty() && codes_.front() == preferred_;
    // A smaller rank is better, but 0 is no rank and is skipped: 300, 0, 120 gives 120.
    auto best = [](std::uint32_t& to, std::uint32_t rank) {
        if (rank && (!to || rank < to))
            to = rank;
    };
    // No such test is needed here, as 0 never exceeds a real rank.
    auto worst = [](std::uint32_t& to, std::uint32_t rank) {
        to = std::max(to, rank);
    };
    const std::uint32_t nowPreferred = preferredListed ? found.country[0] : 0;
    best(found.bestWorld, found.world);
    worst(found.worstWorld, found.world);
    best(found.bestPreferred, nowPreferred);
    worst(found.worstPreferred, nowPreferred);
    // Starts at 1 because the served ranks were counted above. World ranks of 50 now, 80 in set 1
    // and none in set 2 give previous 80, best 50, worst 80.
    for (std::size_t set = 1; set < history_->size(); ++set) {
        auto ranks = first ? history_->ranks(set, *first) : rankd::RankHistory::Ranks{};
        if (second) {
            const auto also = history_->ranks(set, *second);
            ranks.world = ranks.world ? ranks.world : also.world;
            ranks.preferred = ranks.preferred ? ranks.preferred : also.preferred;
        }
        // A set kept for another preferred country says nothing of this one's ranks.
        if (valueOf(history_->info(set), "preferred") != preferred_)
            ranks.preferred = 0;
        if (set == 1) {
            found.previousWorld = ranks.world;
            found.previousPreferred = ranks.preferred;
        }
        best(found.bestWorld, ranks.world);
        worst(found.worstWorld, ranks.world);
        best(found.bestPreferred, ranks.preferred);
        worst(found.worstPreferred, ranks.preferred);
    }
}

} // namespace quorvane::exporting
