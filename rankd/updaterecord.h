// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace rankd {

// What an update that failed leaves beside the lists, so that a failure nobody saw (a timer's, a
// download whose dialog was gone) is told at the next start. The next update that succeeds removes
// it. "update-failed.txt" in the data folder, "key=value" lines.
struct UpdateFailure
{
    std::string at;     // when, in UTC: "2026-12-01T03:00:00Z"
    std::string detail; // the updater's message
    // A world list refused as much shorter than the one in use: its domains and those in use.
    std::optional<std::size_t> shortWorld;
    std::optional<std::size_t> worldInUse;
};

// `target` is the lists folder; the record stands beside it.
std::filesystem::path updateFailureFile(const std::filesystem::path& target);
// Best effort: an update that cannot write its record has already said why it failed.
void recordUpdateFailure(const std::filesystem::path& target, UpdateFailure failure);
void clearUpdateFailure(const std::filesystem::path& target);
std::optional<UpdateFailure> readUpdateFailure(const std::filesystem::path& target);

// Now, as UpdateFailure::at writes it.
std::string utcNow();

} // namespace rankd
