// SPDX-License-Identifier: GPL-3.0-or-later
#include "countrynames.h"
#include "listset.h"
#include "options.h"
#include "platform/stoprequests.h"
#include "server.h"
#include "settings.h"
#include "update.h"

#include "curlglobal.h"
#include "quorvane_version.h"

#include <cstdio>
#include <exception>
#include <iostream>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Loading builds and drops arrays of tens of megabytes, list after list. Mapped afresh for each
// list, every page of them is faulted in again each time; kept in the heap they are reused. What is
// free once loading is done goes back to the system.
class LoadingHeap
{
public:
    LoadingHeap()
    {
#ifdef __GLIBC__
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    }
    ~LoadingHeap()
    {
#ifdef __GLIBC__
        mallopt(M_TRIM_THRESHOLD, 128 << 10);
        malloc_trim(0);
#endif
    }
    LoadingHeap(const LoadingHeap&) = delete;
    LoadingHeap& operator=(const LoadingHeap&) = delete;
};

std::shared_ptr<const rankd::ServedLists> loadLists(const rankd::Options& options)
{
    const LoadingHeap heap;
    auto lists =
        std::make_shared<rankd::ServedLists>(rankd::loadServedLists(options, rankd::CountryNames::load()));
    for (const auto& line : lists->notes)
        std::cerr << "quorvane-rankd: " << line << "\n";
    return lists;
}

// The programs that started the service read which set it serves from standard output.
void announce(const rankd::ServedLists& lists)
{
    std::printf("%s\n", rankd::statusLine(lists).c_str());
    std::fflush(stdout);
    std::cerr << rankd::startupLine(lists) << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    rankd::Options options;
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        options = rankd::parseOptions(args);
        if (!options.help && !options.version)
            options =
                rankd::parseOptions(args, rankd::parseOptions(rankd::readSettings(rankd::settingsFile())));
    } catch (const rankd::UsageError& e) {
        std::cerr << "quorvane-rankd: " << e.what() << "\nTry quorvane-rankd --help\n";
        return 2;
    }
    if (options.help) {
        std::cout << rankd::usage();
        return 0;
    }
    if (options.version) {
        std::cout << "quorvane-rankd " QUORVANE_VERSION "\n";
        return 0;
    }
    if (options.update) {
        try {
            CurlGlobal curl;
            rankd::updateLists(options, rankd::Options::downloadedListsDir());
            return 0;
        } catch (const std::exception& e) {
            if (options.progressLines) {
                std::printf("failed %s\n", e.what());
                std::fflush(stdout);
            }
            std::cerr << "quorvane-rankd: " << e.what() << "\n";
            return 1;
        }
    }

    // Before the server's threads start, which then leave the requests to the loop below.
    rankd::ServiceRequests requests;

    if (const auto warning = rankd::exposureWarning(options.listen))
        std::cerr << "quorvane-rankd: " << *warning << std::endl;
    try {
        auto lists = loadLists(options);
        rankd::RankServer server(lists->store, options.listen,
                                 rankd::ServerLimits::forOpenFiles(rankd::raiseOpenFileLimit()));
        const auto& host = options.listen.host;
        const bool v6 = host.find(':') != std::string::npos;
        // Whoever started us reads the real port from this line, so it goes out at once.
        std::printf("listening on %s%s%s:%u\n", v6 ? "[" : "", host.c_str(), v6 ? "]" : "",
                    unsigned{server.port()});
        std::fflush(stdout);
        announce(*lists);

        while (requests.wait() == rankd::ServiceRequests::Request::reload) {
            // The set a fresh start would choose is built beside the one served, then swapped in;
            // requests in flight finish on the old one, which goes when the last of them is done.
            try {
                auto fresh = loadLists(options);
                server.replace(fresh->store);
                lists = std::move(fresh);
                announce(*lists);
            } catch (const std::exception& e) {
                std::cerr << "quorvane-rankd: reload failed, still serving the previous lists: " << e.what()
                          << std::endl;
            }
        }
    } catch (const rankd::UsageError& e) {
        std::cerr << "quorvane-rankd: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "quorvane-rankd: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
