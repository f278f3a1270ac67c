// SPDX-License-Identifier: GPL-3.0-or-later
#include "uniquefolder.h"

#include <random>
#include <string>

namespace rankd {

// Draws six random letters or digits, appends them to the prefix and tries to create that folder,
// at most 100 times.
std::filesystem::path makeUniqueFolder(const std::filesystem::path& prefix, std::error_code& error)
{
    // As mkdtemp does, which Windows lacks: random names until one is new.
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    // The array holds 62 characters and a terminating null, so the last index is 63 - 2 = 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(6, ' ');
        for (char& c : suffix)
            c = letters[pick(random)];
        auto folder = prefix;
        folder += suffix;
        if (std::filesystem::create_directory(folder, error))
            return folder;
        // False without an error means the folder was already there, so another name is tried.
        if (error)
            return {};
    }
    error = std::make_error_code(std::errc::file_exists);
    return {};
}

} // namespace rankd
