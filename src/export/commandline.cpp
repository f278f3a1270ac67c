// SPDX-License-Identifier: GPL-3.0-or-later
#include "paths.h"
#include "quorvane/export.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quorvane::exporting {
namespace {

// quorvane-rankd's options that choose and rank the lists, passed on as they are given.
constexpr std::array<std::string_view, 5> serviceWithValue = {"--data", "--world", "--country",
                                                              "--prefer-country", "--max-rows"};
// These take no value, so the parser passes on the name alone and never consumes the argument
// after it. An option put in the wrong array would swallow an input or leave its value to be read
// as one.
constexpr std::array<std::string_view, 2> serviceFlags = {"--any-country", "--no-derived-countries"};

// Only the characters of `text` are lowered, and only A to Z, so `end` must be given in lower
// case: "Sites.XLSX" matches ".xlsx", but nothing with letters matches ".XLSX". The size check
// comes first because the comparison starts end.size() characters before the end of `text`.
bool endsWithNoCase(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - std::ptrdiff_t(end.size()),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b); });
}

// Builds the error without throwing it, so that each caller has a visible `throw` and the compiler
// knows the path ends there.
ExportError usageError(const std::string& message)
{
    return ExportError(Status::usage, message);
}

} // namespace

// Reads the arguments in one pass, with options and inputs in any order, then checks what only the
// whole line can tell: that there is an input, an output and a known file ending. Expects the
// arguments without the program's name, since the first element is already read as an option or an
// input. Throws the ExportError of usageError() at the first problem found.
CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    bool outputGiven = false;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Inputs are whatever follows "--", plus an empty argument, a lone "-" and anything not
        // starting with a dash. After "--", a list named "-a.txt" can therefore be given.
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            line.request.inputs.push_back(pathFromUtf8(arg));
            continue;
        }
        const auto eq = arg.find('=');
        // Only long options are split at '='. "--output=a.csv" gives the name "--output", while
        // "-o=a.csv" stays whole and is refused as unknown.
        const std::string name = arg.starts_with("--") ? arg.substr(0, eq) : arg;
        // Fetches the current option's value, either from after the first '=' or from the next
        // argument. In the second case it advances the loop's `i`, so the value isn't read again
        // as an input; call it at most once per option. The next argument is taken whatever it
        // looks like: "-o --english" makes "--english" the output's name. "--output=" gives an
        // empty value rather than an error here.
        const auto value = [&]() -> std::string {
            if (arg.starts_with("--") && eq != std::string::npos)
                return arg.substr(eq + 1);
            if (i + 1 >= args.size())
                throw usageError(name + " needs a value");
            return args[++i];
        };
        // Compares the whole argument, not `name`, so "--=x" doesn't end the options but falls
        // through to the unknown ones.
        if (arg == "--") {
            optionsEnd = true;
        } else if (name == "-o" || name == "--output") {
            if (outputGiven)
                throw usageError("-o given twice");
            line.request.output = pathFromUtf8(value());
            outputGiven = true;
        } else if (name == "--ranked-only") {
            line.request.rankedOnly = true;
        } else if (name == "--english") {
            line.request.english = true;
        } else if (name == "--progress") {
            // Since value() also looks at the next argument, "--progress lines" works as well as
            // "--progress=lines".
            if (value() != "lines")
                throw usageError("--progress: the only form is --progress=lines");
            line.progressLines = true;
        } else if (name == "--help") {
            line.help = true;
        } else if (name == "--version") {
            line.version = true;
        } else if (std::find(serviceWithValue.begin(), serviceWithValue.end(), name) !=
                   serviceWithValue.end()) {
            // Both spellings end up as two elements, name then value. "--country=CC=FILE" is cut
            // at its first '=' only and becomes "--country", "CC=FILE". The name has to be pushed
            // before value() is called to keep that order, and repeated options are all kept in
            // the order given.
            line.request.serviceOptions.push_back(name);
            line.request.serviceOptions.push_back(value());
        } else if (std::find(serviceFlags.begin(), serviceFlags.end(), name) != serviceFlags.end()) {
            line.request.serviceOptions.push_back(name);
        } else {
            throw usageError("unknown option " + arg);
        }
    }
    // Help and version need neither input nor output, so they return before those checks, with the
    // format not chosen from a name. Errors inside the loop still win: "--help --bogus" throws.
    if (line.help || line.version)
        return line;
    if (line.request.inputs.empty())
        throw usageError("no list given: name one or more .txt files");
    // Tests the flag rather than the path, so an output given as an empty string gets the message
    // about its ending below, not this one.
    if (!outputGiven)
        throw usageError("no output given: -o OUT.xlsx or -o OUT.csv");
    const auto output = displayPath(line.request.output);
    if (endsWithNoCase(output, ".xlsx"))
        line.request.format = Format::xlsx;
    else if (endsWithNoCase(output, ".csv"))
        line.request.format = Format::csv;
    else
        throw usageError("-o " + output + ": the name must end in .xlsx or .csv, which says the format");
    return line;
}

// One string joined from adjacent literals, so each line needs its own "\n". The option names and
// file endings are written out by hand here; a change to the arrays or to parseCommandLine() has
// to be repeated in this text.
std::string usageText()
{
    return "Usage: quorvane-export [OPTION]... LIST.txt... -o OUT.xlsx|OUT.csv\n"
           "Look up every line of the domain lists in the rank data that quorvane-rankd would serve and\n"
           "write one spreadsheet row per line, in input order (导出排名表).\n"
           "\n"
           "The lists are read as the window's 导入 reads them: UTF-8 or UTF-16 with a byte-order mark,\n"
           "otherwise the locale's character set; CR LF, CR and LF each end a line. The rank data is the\n"
           "service's own choice: the set downloaded by quorvane-rankd --update (from its index), else the\n"
           "bundled lists, with the settings of rankd.conf; it is read directly, no service need run.\n"
           "\n"
           "Each row holds: the line as given; the domain whose ranks it shows; whether that is the line's\n"
           "registrable domain (blog.example.com gives example.com, by the public suffix list), used when\n"
           "no list holds the name itself; the world and China rank as the window shows them (both only\n"
           "when the China list holds the domain); the Tranco rank; the CrUX bucket (1000, 5000, 10000\n"
           "...) of each country list, China first; the Tranco list's date and the China list's CrUX\n"
           "month. When the downloaded set keeps a history of earlier sets (quorvane-rankd --history),\n"
           "also the previous set's Tranco and China rank, the change since then (positive: risen), and\n"
           "the best and worst rank over the sets kept. Headers are in Chinese unless --english.\n"
           "\n"
           "  -o, --output FILE      the table to write: FILE.xlsx (a sheet of typed columns with a frozen\n"
           "                         header and a filter, and a second sheet of the sources and dates)\n"
           "                         or FILE.csv (UTF-8 with a byte-order mark, CR LF)\n"
           "  --ranked-only          leave out the lines that no list ranks\n"
           "  --english              English column headers and sources\n"
           "  --progress=lines       progress for programs, on standard output: \"rows DONE TOTAL\" now\n"
           "                         and then, then \"done FILE\" or \"failed MESSAGE\"\n"
           "  --help                 display this help and exit\n"
           "  --version              output version information and exit\n"
           "\n"
           "quorvane-rankd's options that choose the lists apply as they do to the service: --data DIR,\n"
           "--world FILE, --country CC=FILE, --prefer-country CC, --any-country, --no-derived-countries,\n"
           "--max-rows N.\n"
           "\n"
           "The table is written beside its final name under a temporary one and renamed once whole, so a\n"
           "failure or an interruption leaves nothing under the output's name. On a terminal a progress\n"
           "bar shows on standard error.\n"
           "\n"
           "Exit status:\n"
           " 0  the table was written\n"
           " 1  no rank data could be read, or another failure\n"
           " 2  a command line that cannot be followed\n"
           " 3  a list cannot be read (missing, a folder, no permission, not a regular file)\n"
           " 4  a list is not text (binary content, or not valid UTF-8 under a UTF-8 mark)\n"
           " 5  the output's folder is missing or refuses new files\n"
           " 6  the disk is full: nothing was written under the output's name\n"
           " 130, 143  stopped by SIGINT or SIGTERM\n"
           "\n"
           "Examples:\n"
           "  quorvane-export sites.txt -o sites.xlsx\n"
           "  quorvane-export --ranked-only --english a.txt b.txt -o ranks.csv\n";
}

} // namespace quorvane::exporting
