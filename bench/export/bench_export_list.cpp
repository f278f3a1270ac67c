// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the list bench/export/run exports: LINES realistic lines (UTF-8 with a mark, CR LF), one in
// five replaced by a name of the generated set, as a site, its www form or a subdomain of it, so
// that look-ups find ranks and registrable domains as a real list's would.
// Usage: bench_export_list LINES FILE
#include "realisticlist.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_export_list LINES FILE\n");
        return 2;
    }
    const int lines = std::atoi(argv[1]);
    QByteArray text("\xEF\xBB\xBF");
    text.reserve(qsizetype(lines) * 30);
    int i = 0;
    static const char* const forms[] = {"", "www.", "blog.", "m.", "shop.news."};
    realisticlist::generate(lines, [&](const QByteArray& line) {
        if (i % 5 == 0) {
            char name[64];
            std::snprintf(name, sizeof name, "%ssite%07d.com", forms[(i / 5) % 5], (i * 7919) % 1000000 + 1);
            text += name;
        } else {
            text += line;
        }
        text += "\r\n";
        ++i;
    });
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return 1;
    return 0;
}
