// SPDX-License-Identifier: GPL-3.0-or-later
// quorvane-export: domain lists to a spreadsheet of their ranks (see --help).
#include "paths.h"
#include "platform/arguments.h"
#include "quorvane/export.h"

#include "platform/stoprequests.h"
#include "quorvane_version.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

using namespace quorvane::exporting;

namespace {

// A bar on standard error, redrawn at most ten times a second.
class TerminalBar
{
public:
    // Calls that come less than 100 ms after the last drawing are dropped, except when done has
    // reached total, so the finished bar is always shown. The line break is written only then;
    // until that point the carriage return redraws the same line.
    void show(std::uint64_t done, std::uint64_t total)
    {
        const auto now = std::chrono::steady_clock::now();
        if (done < total && now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        constexpr int width = 30;
        // With 45 of 90 lines done, 30 * 45 / 90 gives 15 filled places. A total of 0 counts as
        // complete, which also avoids dividing by zero.
        const int filled = total ? int(width * done / total) : width;
        // The precision cuts the string of # signs to the filled part, and the field width pads an
        // empty string for the rest. The string must be at least width characters long.
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %llu / %llu", filled, "##############################",
                     width - filled, "", total ? int(100 * done / total) : 100,
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
        if (done >= total)
            std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    std::chrono::steady_clock::time_point last_{};
};

} // namespace

int main(int argc, char** argv)
{
    CommandLine line;
    try {
        line = parseCommandLine(commandLineArguments(argc, argv));
    } catch (const ExportError& e) {
        std::cerr << "quorvane-export: " << e.what() << "\nTry quorvane-export --help\n";
        return int(e.status());
    }
    if (line.help) {
        std::cout << usageText();
        return 0;
    }
    if (line.version) {
        std::cout << "quorvane-export " QUORVANE_VERSION "\n";
        return 0;
    }

    // Before any thread starts: the look-up threads leave the stop signals to the watcher.
    std::atomic<int> stopCode{0};
    const rankd::StopWatcher watcher([&stopCode](int code) { stopCode = code; });

    TerminalBar bar;
    const bool terminal = isatty(fileno(stderr)) != 0;
    std::uint64_t lastLine = 0;
    ExportEvents events;
    events.stopRequested = [&stopCode] {
        return stopCode != 0;
    };
    events.progress = [&](std::uint64_t done, std::uint64_t total) {
        if (terminal)
            bar.show(done, total);
        // runExport reports the full count after the last chunk and again at the end; comparing
        // with lastLine drops the repeat. The test for 0 still lets empty lists print "rows 0 0".
        if (line.progressLines && (done != lastLine || done == 0)) {
            std::printf("rows %llu %llu\n", static_cast<unsigned long long>(done),
                        static_cast<unsigned long long>(total));
            std::fflush(stdout);
            lastLine = done;
        }
    };
    try {
        const auto summary = runExport(line.request, events);
        if (line.progressLines) {
            std::printf("done %s\n", displayPath(line.request.output).c_str());
            std::fflush(stdout);
        }
        // The summary goes to standard error, so standard output carries only the lines meant for
        // a program.
        std::cerr << "quorvane-export: wrote " << summary.rows << " rows (" << summary.ranked << " ranked, "
                  << summary.byRegistrableDomain << " by registrable domain) of " << summary.lines
                  << " lines to " << displayPath(line.request.output) << "\n";
        return 0;
    } catch (const ExportError& e) {
        // An unfinished bar leaves the cursor in the middle of its line, and the message should
        // start on a new one.
        if (terminal)
            std::fputc('\n', stderr);
        // The code set by the watcher, not the exception's text, tells a stop from a failure, and
        // it becomes the exit code in place of Status::failed.
        if (stopCode != 0) {
            if (line.progressLines)
                std::printf("failed stopped\n");
            std::cerr << "quorvane-export: stopped; nothing was written under "
                      << displayPath(line.request.output) << "\n";
            return stopCode;
        }
        if (line.progressLines) {
            std::printf("failed %s\n", e.what());
            std::fflush(stdout);
        }
        std::cerr << "quorvane-export: " << e.what() << "\n";
        return int(e.status());
    }
}
