/*
 * Counts line feeds, plus one when text follows the last.
 */
#include "linecount.h"

int lineCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    const int breaks = int(text.count(QLatin1Char('\n')));
    return text.endsWith(QLatin1Char('\n')) ? breaks : breaks + 1;
}
