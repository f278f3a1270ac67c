// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "options.h"
#include "proxy.h"
#include "update.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rankd {

// Progress for a person on a terminal (standard error) and, with --progress=lines, for a program
// (standard output, one line an event; see --help).
class Progress
{
public:
    Progress(bool lines, std::size_t files);

    void file(std::size_t k, const std::string& what, const std::string& url);
    void bytes(long long now, long long total, bool last = false);
    void clearLine() const;
    // The proxy the downloads go through, whenever it changes: "proxy URL FROM" or "proxy none direct".
    void proxy(const ProxyUse& use);
    // A country the source has not published: its list kept from the set in use, or none.
    void kept(const std::string& code, const std::string& month);
    void leftOut(const std::string& code);
    void checking();
    void indexing();
    // A world list refused as much shorter than the one in use.
    void shortWorld(std::size_t fresh, std::size_t inUse);
    void done(const std::filesystem::path& target);

private:
    void say(const std::string& line) const;

    bool lines_;
    bool terminal_;
    std::size_t files_;
    std::size_t k_ = 0;
    std::string label_;
    std::string proxy_;
    std::chrono::steady_clock::time_point shown_{};
};

// How long one download and the whole update may take.
class TimeLimits
{
public:
    explicit TimeLimits(const Options& options);
    // The end of the next download; throws once the update's time is up.
    std::chrono::steady_clock::time_point fileEnd(const std::string& url) const;
    [[noreturn]] void timeUp(const std::string& url, std::chrono::steady_clock::time_point fileEnd) const;

private:
    [[noreturn]] void updateTimeUp(const std::string& url) const;

    unsigned file_;
    unsigned update_;
    std::chrono::steady_clock::time_point end_;
};

enum class Fetched
{
    ok,
    notFound
};

struct FetchResult
{
    Fetched fetched = Fetched::ok;
    std::optional<std::chrono::sys_days> modified; // the server's Last-Modified day
};

// The addresses a kind of file may come from (mirrors), in the order given, except that one that
// failed for a reason other than a missing file is tried after the others for the rest of the run.
class Mirrors
{
public:
    explicit Mirrors(std::vector<std::string> bases);
    std::vector<std::size_t> order() const;
    const std::string& base(std::size_t i) const { return bases_[i]; }
    void failed(std::size_t i) { failed_[i] = true; }

private:
    std::vector<std::string> bases_;
    std::vector<bool> failed_;
};

// A stop asked for on another thread, which the update notices at its next step (a transfer at once)
// and unwinds from: files are closed before the folder holding them goes, as Windows requires.
class StopRequest
{
public:
    void request(int exitCode) { exitCode_.store(exitCode); }
    bool requested() const { return exitCode_.load() != 0; }
    // Throws UpdateStopped once a stop is asked for.
    void check() const
    {
        if (const int code = exitCode_.load())
            throw UpdateStopped(code);
    }

private:
    std::atomic<int> exitCode_{0};
};

// Throws the UpdateError of a download that cannot be written, naming the data folder.
[[noreturn]] void cannotWrite(const std::filesystem::path& file, int error);

struct Transfer; // of one file

// Downloads files for an update: HTTPS checked, through the proxy in use, within the time limits,
// and resuming a transfer cut off midway with a range request when the server allows it.
class Downloader
{
public:
    // A transfer ends as soon as `stop` is requested, and fetch() throws UpdateStopped.
    Downloader(const Options& options, Progress& progress, const TimeLimits& limits, const StopRequest& stop);

    // One GET into `file`. A 404 is reported, not thrown, so older months and other mirrors can
    // be tried. Throws UpdateError.
    FetchResult fetch(const std::string& url, const std::filesystem::path& file);

    // Tries each mirror in turn (see Mirrors), the file at `urlAt(base)`: the first that has it
    // gives it, and `used` says where from. A 404 everywhere is reported; when every mirror failed
    // otherwise, the last failure is thrown.
    FetchResult fetchFromAny(Mirrors& mirrors, const std::function<std::string(const std::string&)>& urlAt,
                             const std::filesystem::path& file, std::size_t k, const std::string& what,
                             std::string& used);

private:
    // Again with a range request while a transfer is cut off midway and the server allows it.
    CURLcode performResuming(CURL* e, Transfer& transfer, const std::string& url,
                             const std::filesystem::path& file,
                             std::chrono::steady_clock::time_point fileEnd);

    const Options& options_;
    Progress& progress_;
    const TimeLimits& limits_;
    const StopRequest& stop_;
};

} // namespace rankd
