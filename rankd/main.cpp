// SPDX-License-Identifier: GPL-3.0-or-later
#include "countrynames.h"
#include "options.h"
#include "ranklist.h"
#include "rankstore.h"
#include "server.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <pthread.h>

namespace {

// Without list options the bundled lists; with any, exactly the lists named.
std::vector<rankd::CountryFile> countryFiles(const rankd::Options& options)
{
    if (options.world || !options.countries.empty())
        return options.countries;
    std::vector<rankd::CountryFile> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(options.dataDir / "country", error)) {
        const auto stem = entry.path().stem().string();
        if (entry.path().extension() != ".csv" || stem.size() != 2)
            continue;
        std::string code = stem;
        for (char& c : code)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        files.push_back({code, entry.path()});
    }
    return files;
}

rankd::RankStore loadLists(const rankd::Options& options)
{
    const auto names = rankd::CountryNames::load();
    std::vector<rankd::CountryList> countries;
    for (const auto& file : countryFiles(options)) {
        const auto* name = names.find(file.code);
        if (!name)
            throw rankd::UsageError("--country " + file.code + ": not an ISO 3166-1 alpha-2 country code");
        countries.push_back({file.code, *name, rankd::RankList::load(file.file)});
    }
    return {rankd::RankList::load(options.world.value_or(options.dataDir / "world.csv")),
            std::move(countries)};
}

} // namespace

int main(int argc, char** argv)
{
    rankd::Options options;
    try {
        options = rankd::parseOptions({argv + 1, argv + argc});
    } catch (const rankd::UsageError& e) {
        std::cerr << "quorvane-rankd: " << e.what() << "\nTry quorvane-rankd --help\n";
        return 2;
    }
    if (options.help) {
        std::cout << rankd::usage();
        return 0;
    }

    // The server threads inherit this mask, so the signals reach only sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        const auto store = loadLists(options);
        const rankd::RankServer server(store, options.listen);
        const auto& host = options.listen.host;
        const bool v6 = host.find(':') != std::string::npos;
        // Whoever started us reads the real port from this line, so it goes out at once.
        std::printf("listening on %s%s%s:%u\n", v6 ? "[" : "", host.c_str(), v6 ? "]" : "",
                    unsigned{server.port()});
        std::fflush(stdout);
        std::fprintf(stderr, "quorvane-rankd: serving %zu world ranks and %zu country lists\n",
                     store.world().size(), store.countries().size());

        int signal = 0;
        sigwait(&stopSignals, &signal);
    } catch (const rankd::UsageError& e) {
        std::cerr << "quorvane-rankd: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "quorvane-rankd: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
