// SPDX-License-Identifier: GPL-3.0-or-later
// The list mirror as a program of its own, for tests that drive other programs (the Windows build
// under Wine):
//
//   test_mirror [--tls CERT.pem KEY.pem] [--pace BYTES] FOLDER
//
// serves every file under FOLDER at its path below it, over HTTPS with --tls, each at BYTES bytes
// every 50 ms with --pace. It prints "serving on URL" (the address of FOLDER) and runs until its
// standard input ends, or for at most 15 minutes; then it prints the paths asked for and exits.

#include "mirror.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

namespace {

std::string readWhole(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return bytes.str();
}

int usage()
{
    std::fputs("usage: test_mirror [--tls CERT.pem KEY.pem] [--pace BYTES] FOLDER\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    std::optional<rankdtest::TlsIdentity> tls;
    std::size_t pace = 0;
    std::filesystem::path folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tls" && i + 2 < argc) {
            tls = rankdtest::TlsIdentity{readWhole(argv[i + 1]), readWhole(argv[i + 2])};
            i += 2;
        } else if (arg == "--pace" && i + 1 < argc) {
            pace = std::stoul(argv[++i]);
        } else if (folder.empty() && !arg.starts_with("--")) {
            folder = arg;
        } else {
            return usage();
        }
    }
    if (folder.empty())
        return usage();

    rankdtest::Mirror mirror(tls ? &*tls : nullptr);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        const std::string path = "/" + entry.path().lexically_relative(folder).generic_string();
        if (pace > 0)
            mirror.servePaced(path, readWhole(entry.path()), pace);
        else
            mirror.serve(path, readWhole(entry.path()));
    }
    std::printf("serving on %s\n", mirror.url("").c_str());
    std::fflush(stdout);

    // Standard input's end (the test that started it has ended) or the time limit stops it.
    auto inputEnds =
        std::async(std::launch::async, [] { std::cin.ignore(std::numeric_limits<std::streamsize>::max()); });
    inputEnds.wait_for(std::chrono::minutes(15));
    for (const auto& path : mirror.requests())
        std::fprintf(stderr, "test_mirror: asked for %s\n", path.c_str());
    std::fflush(stderr);
    // Not waiting for a reader that may still be blocked.
    std::quick_exit(0);
}
