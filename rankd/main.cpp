// SPDX-License-Identifier: GPL-3.0-or-later
#include "countrynames.h"
#include "listset.h"
#include "notices.h"
#include "options.h"
#include "platform/handedsocket.h"
#include "platform/stoprequests.h"
#include "server.h"
#include "settings.h"
#include "setwatch.h"
#include "update.h"
#include "updaterecord.h"

#include "curlglobal.h"
#include "quorvane_version.h"

#include <chrono>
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

std::shared_ptr<const rankd::ServedLists> loadLists(const rankd::Options& options, rankd::Fallback fallback,
                                                    rankd::UnusableIndex unusable)
{
    const LoadingHeap heap;
    auto lists = std::make_shared<rankd::ServedLists>(
        rankd::loadServedLists(options, rankd::CountryNames::load(), fallback, unusable));
    for (const auto& line : lists->notes)
        std::cerr << "quorvane-rankd: " << line << "\n";
    return lists;
}

// A line for the programs that started the service, which read standard output.
void tell(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// What is said of a set, worked out before it is served: a set that cannot be described is not.
struct Announcement
{
    std::vector<std::string> status; // for the programs that started the service, on standard output
    std::string startup;             // for a person, on standard error
};

Announcement describe(const rankd::ServedLists& lists)
{
    Announcement said;
    if (lists.fallback)
        said.status.push_back(rankd::noticeLine("fallback", {{"reason", "damaged-set"},
                                                             {"file", lists.fallback->file.string()},
                                                             {"detail", lists.fallback->detail}}));
    said.status.push_back(rankd::statusLine(lists));
    said.startup = rankd::startupLine(lists);
    return said;
}

void announce(const Announcement& announcement)
{
    for (const auto& line : announcement.status)
        tell(line);
    std::cerr << announcement.startup << std::endl;
}

// An update that failed where nobody saw it (the timer's) is told at the next start.
void tellLastUpdate()
{
    const auto failure = rankd::readUpdateFailure(rankd::Options::downloadedListsDir());
    if (!failure)
        return;
    rankd::NoticeFields fields{{"at", failure->at}, {"detail", failure->detail}};
    if (failure->shortWorld && failure->worldInUse) {
        fields.emplace_back("world", std::to_string(*failure->shortWorld));
        fields.emplace_back("in-use", std::to_string(*failure->worldInUse));
    }
    tell(rankd::noticeLine("update-failed", fields));
    std::cerr << "quorvane-rankd: warning: the last update, at " << failure->at
              << ", failed: " << failure->detail << std::endl;
}

// Why the service cannot start, for the programs that started it, before it exits.
void tellNotServing(const std::string& reason, rankd::NoticeFields fields)
{
    fields.insert(fields.begin(), {"reason", reason});
    tell(rankd::noticeLine("not-serving", fields));
}

void tellSettingsError(const rankd::SettingsError& e, bool update, bool progressLines)
{
    if (update && progressLines)
        tell("failed " + std::string(e.what()));
    if (update)
        return;
    rankd::NoticeFields fields{{"file", e.file().string()}};
    if (e.line() > 0)
        fields.emplace_back("line", std::to_string(e.line()));
    if (!e.key().empty())
        fields.emplace_back("key", e.key());
    fields.emplace_back("detail", e.reason());
    tellNotServing("settings", fields);
}

int update(const rankd::Options& options)
{
    const auto target = rankd::Options::downloadedListsDir();
    try {
        CurlGlobal curl;
        rankd::updateLists(options, target);
        return 0;
    } catch (const rankd::UpdateStopped& e) {
        // Asked for, so not a failure to remember; what it built is gone.
        std::fprintf(stderr, "\nquorvane-rankd: update stopped; the previous lists stay in use\n");
        return e.exitCode();
    } catch (const std::exception& e) {
        if (options.progressLines)
            tell("failed " + std::string(e.what()));
        std::cerr << "quorvane-rankd: " << e.what() << "\n";
        // Remembered for the next start, unless another update holds the lists.
        if (!dynamic_cast<const rankd::UpdateBusy*>(&e)) {
            rankd::UpdateFailure failure{rankd::utcNow(), e.what(), {}, {}};
            if (const auto* refused = dynamic_cast<const rankd::ShortWorldError*>(&e)) {
                failure.shortWorld = refused->fresh();
                failure.worldInUse = refused->inUse();
            }
            rankd::recordUpdateFailure(target, failure);
        }
        return 1;
    }
}

// The socket handed over by whoever started the service, or one of its own on --listen.
common::ListenSocket listeningSocket(const rankd::Options& options)
{
    auto socket = rankd::handedListenSocket();
    if (!socket)
        socket = common::listenOn(options.listen.host, options.listen.port);
    if (const auto warning = rankd::exposureWarning({socket->host(), socket->port()}))
        std::cerr << "quorvane-rankd: " << *warning << std::endl;
    return std::move(*socket);
}

// Serves until asked to stop, reloading when asked to.
void serve(const rankd::Options& options, rankd::ServiceRequests& requests, common::ListenSocket socket)
{
    auto lists = loadLists(options, rankd::Fallback::toBundled, rankd::UnusableIndex::readLists);
    const auto first = describe(*lists);
    rankd::RankServer server(lists->store, std::move(socket),
                             rankd::ServerLimits::forOpenFiles(rankd::raiseOpenFileLimit()));
    const auto address = server.address();
    const bool v6 = address.host.find(':') != std::string::npos;
    // Whoever started us reads the real port from this line, so it goes out at once.
    std::printf("listening on %s%s%s:%u\n", v6 ? "[" : "", address.host.c_str(), v6 ? "]" : "",
                unsigned{address.port});
    std::fflush(stdout);
    announce(first);
    tellLastUpdate();

    while (requests.wait() == rankd::ServiceRequests::Request::reload) {
        // The set a fresh start would choose is built beside the one served, then swapped in;
        // requests in flight finish on the old one, which goes when the last of them is done. An
        // index that cannot be used keeps the set in use rather than have its lists read beside it.
        try {
            auto fresh = loadLists(options, rankd::Fallback::none, rankd::UnusableIndex::fail);
            const auto said = describe(*fresh);
            server.replace(fresh->store);
            lists = std::move(fresh);
            announce(said);
        } catch (const std::exception& e) {
            std::cerr << "quorvane-rankd: reload failed, still serving the previous lists: " << e.what()
                      << std::endl;
        }
    }
    // Connections taken are answered; those still to come wait for the next service, if any.
    server.finishRequests(std::chrono::seconds(2));
}

} // namespace

int main(int argc, char** argv)
{
    rankd::Options options;
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        options = rankd::parseOptions(args);
    } catch (const rankd::UsageError& e) {
        tellNotServing("usage", {{"detail", e.what()}});
        std::cerr << "quorvane-rankd: " << e.what() << "\nTry quorvane-rankd --help\n";
        return 2;
    }
    if (!options.help && !options.version && options.readSettings) {
        try {
            options =
                rankd::parseOptions(args, rankd::parseOptions(rankd::readSettings(rankd::settingsFile())));
        } catch (const rankd::SettingsError& e) {
            tellSettingsError(e, options.update, options.progressLines);
            std::cerr << "quorvane-rankd: " << e.what() << "\n";
            return 2;
        }
    }
    if (options.help) {
        std::cout << rankd::usage();
        return 0;
    }
    if (options.version) {
        std::cout << "quorvane-rankd " QUORVANE_VERSION "\n";
        return 0;
    }
    if (options.update)
        return update(options);

    // Before the server's threads start, which then leave the requests to the loop below.
    rankd::ServiceRequests requests;

    // Before the lists are read, so that a set put in place meanwhile is not missed.
    std::unique_ptr<rankd::SetWatch> watch;
    if (!options.world && options.countries.empty() && !options.bundled)
        watch = std::make_unique<rankd::SetWatch>(rankd::Options::downloadedListsDir(),
                                                  [&requests] { requests.requestReload(); });
    try {
        serve(options, requests, listeningSocket(options));
    } catch (const rankd::UsageError& e) {
        tellNotServing("usage", {{"detail", e.what()}});
        std::cerr << "quorvane-rankd: " << e.what() << "\n";
        return 2;
    } catch (const rankd::ListFileError& e) {
        tellNotServing("lists", {{"file", e.file().string()}, {"detail", e.what()}});
        std::cerr << "quorvane-rankd: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        tellNotServing("other", {{"detail", e.what()}});
        std::cerr << "quorvane-rankd: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
