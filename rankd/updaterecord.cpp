// SPDX-License-Identifier: GPL-3.0-or-later
#include "updaterecord.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>

namespace rankd {
namespace {

// Accepts a value only when the whole text is one decimal number that fits std::size_t. A missing
// key, an empty value, a sign, trailing characters or an overflow all give nullopt: "1200" yields
// 1200, while "1200x" stops at the x and yields nothing.
std::optional<std::size_t> count(const std::map<std::string, std::string>& values, const std::string& key)
{
    const auto it = values.find(key);
    std::size_t n = 0;
    if (it == values.end())
        return std::nullopt;
    const auto& text = it->second;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return n;
}

} // namespace

std::filesystem::path updateFailureFile(const std::filesystem::path& target)
{
    return target.parent_path() / "update-failed.txt";
}

// Works on its own copy of `failure`, so flattening the message leaves the caller's untouched.
// Errors are swallowed: a failed write or rename only removes the partial file, and a record from
// an earlier failure then stays as it was.
void recordUpdateFailure(const std::filesystem::path& target, UpdateFailure failure)
{
    // The reader takes one line per key, so a line break inside the message would cut it short or
    // pass its rest off as another key.
    std::replace(failure.detail.begin(), failure.detail.end(), '\n', ' ');
    const auto file = updateFailureFile(target);
    auto part = file;
    part += ".part";
    std::error_code ec;
    {
        // The inner block closes the stream before the rename below, which Windows can refuse for
        // an open file.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << "# written by quorvane-rankd --update when it fails; the next update that succeeds removes "
               "it\n"
            << "at=" << failure.at << "\n"
            << "detail=" << failure.detail << "\n";
        if (failure.shortWorld && failure.worldInUse)
            out << "world=" << *failure.shortWorld << "\n"
                << "in-use=" << *failure.worldInUse << "\n";
        if (!out.flush()) {
            std::filesystem::remove(part, ec);
            return;
        }
    }
    std::filesystem::rename(part, file, ec);
    if (ec)
        std::filesystem::remove(part, ec);
}

void clearUpdateFailure(const std::filesystem::path& target)
{
    std::error_code ec;
    std::filesystem::remove(updateFailureFile(target), ec);
}

// Both "at" and "detail" must be present, otherwise the record counts as absent. The two counts
// are optional, and an unreadable one is dropped without losing the rest.
std::optional<UpdateFailure> readUpdateFailure(const std::filesystem::path& target)
{
    std::ifstream in(updateFailureFile(target), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        // Splits at the first '=' only, so a message that itself contains '=' comes back whole.
        // Lines without '=' are skipped, and a repeated key keeps its last value.
        if (const auto eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (!values.contains("at") || !values.contains("detail"))
        return std::nullopt;
    return UpdateFailure{values["at"], values["detail"], count(values, "world"), count(values, "in-use")};
}

std::string utcNow()
{
    // Rounded down to whole seconds, then to midnight; the difference between the two is the time
    // of day.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto day = std::chrono::floor<std::chrono::days>(now);
    const std::chrono::year_month_day ymd{day};
    const std::chrono::hh_mm_ss time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()));
    return text;
}

} // namespace rankd
