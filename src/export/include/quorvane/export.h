// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// quorvane-export: domain lists, read as the window imports them, looked up in the rank data the
// service would serve, written as one spreadsheet row per line.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::exporting {

// Also the program's exit codes.
enum class Status : int
{
    ok = 0,
    failed = 1,            // no rank data, or anything else
    usage = 2,             // a command line that cannot be followed
    unreadableInput = 3,   // missing, a folder, no permission, not a regular file
    notText = 4,           // binary content, or not valid UTF-8 under a UTF-8 mark
    outputNotWritable = 5, // the output's folder is missing or refuses new files
    diskFull = 6,          // no room left for the output (nothing is left under its name)
};

class ExportError : public std::runtime_error
{
public:
    ExportError(Status status, const std::string& message) : std::runtime_error(message), status_(status) {}
    Status status() const { return status_; }

private:
    Status status_;
};

enum class Format
{
    xlsx,
    csv,
};

struct ExportRequest
{
    std::vector<std::filesystem::path> inputs;
    std::filesystem::path output;
    Format format = Format::xlsx;
    bool rankedOnly = false;
    bool english = false; // column headers and the sources sheet in English
    // quorvane-rankd's options (--data, --world, --country, --prefer-country, --any-country ...),
    // over the defaults of its settings file, as the service takes them.
    std::vector<std::string> serviceOptions;
};

struct ExportEvents
{
    // Lines done of all lines, now and then, and once at the end.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // Asked between rows; true stops the export with nothing written under the output's name.
    std::function<bool()> stopRequested;
};

struct ExportSummary
{
    std::uint64_t lines = 0;  // read from the inputs
    std::uint64_t rows = 0;   // written
    std::uint64_t ranked = 0; // of the rows, those with any rank
    std::uint64_t byRegistrableDomain = 0;
};

// Reads every input first, then writes the output beside itself under a temporary name and puts it
// in place only once it is whole. Throws ExportError; a stop request throws it with Status::failed
// and the message "stopped".
ExportSummary runExport(const ExportRequest& request, const ExportEvents& events = {});

struct CommandLine
{
    ExportRequest request;
    bool help = false;
    bool version = false;
    bool progressLines = false; // --progress=lines: machine-readable progress on standard output
};

// Throws ExportError with Status::usage.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// --help's text, in the form help2man reads.
std::string usageText();

} // namespace quorvane::exporting
