// SPDX-License-Identifier: GPL-3.0-or-later
// The list mirror as a program of its own, for tests that drive other programs (the Windows build
// under Wine):
//
//   test_mirror [--tls CERT.pem KEY.pem] [--pace BYTES] FOLDER
//
// serves every file under FOLDER at its path below it, over HTTPS with --tls, each at BYTES bytes
// every 50 ms with --pace. It prints "serving on URL" (the address of FOLDER), then "asked for PATH"
// for each request as it comes, and runs until SIGTERM or SIGINT, until the process that started it
// ends, or for at most 15 minutes.

#include "mirror.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
    const pid_t parent = ::getppid();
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

    // Ends when asked, with the process that started it, or after 15 minutes, whichever is first.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        return 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(15);
    const timespec tick{0, 100'000'000};
    std::size_t told = 0;
    do {
        const auto asked = mirror.requests();
        for (; told < asked.size(); ++told)
            std::printf("asked for %s\n", asked[told].c_str());
        std::fflush(stdout);
    } while (sigtimedwait(&stops, nullptr, &tick) < 0 && std::chrono::steady_clock::now() < end);
    return 0;
}
