#pragma once

#include <QString>

// Number of lines of a list text: a last line that is empty is not counted, so an empty text counts 0
// and a lone line break counts 1. Word wrap plays no part: a line is the text between two breaks.
int lineCount(const QString& text);
