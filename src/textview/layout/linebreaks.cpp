// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/layout/linebreaks.h"

#include "linebreakrules.h"

#include <algorithm>

namespace linebreaks {
namespace rules {
namespace {

// The loop of getLineBreaks() as a state machine over the kinds: the pair table by kinds, and the
// number state of LB25 packed so that a character takes one shift and mask. Both are built from the
// tables of linebreakrules.h.
enum NumberFlag : std::uint8_t
{
    NumberStarts = 1, // nestart = i
    NumberEnded = 2,  // no breaks inside the number that ended before this character
};

// For kind k, byte n of numberSteps[k] is what a character of that kind does in number state n:
// bits 3..5 hold the next state times 8 (the shift for the next lookup), bits 0 and 1 the flags.
constexpr std::array<std::uint64_t, kindCount> makeNumberSteps()
{
    std::array<std::uint64_t, kindCount> table{};
    for (int k = 0; k < kindCount; ++k) {
        for (int number = 0; number <= NS::CLCP; ++number) {
            std::uint64_t step = 0;
            switch (NS::actionTable[number][kinds[k].number]) {
            case NS::Break:
                step = NumberEnded;
                break;
            case NS::None:
                break;
            case NS::Start:
                step = NumberStarts | (std::uint64_t(kinds[k].number) << 3);
                break;
            case NS::Continue:
                step = std::uint64_t(kinds[k].number) << 3;
                break;
            }
            table[size_t(k)] |= step << (8 * number);
        }
    }
    return table;
}

constexpr std::array<std::uint64_t, kindCount> numberSteps = makeNumberSteps();

// Whether a number still open in state `number` at the end of the text ends there (the check after
// Qt's loop).
constexpr bool numberEndsAtEnd(unsigned number)
{
    return NS::actionTable[number][NS::XX] == NS::Break;
}

// Takes back the opportunities in [from, to) from words already written.
void clearWritten(quint64* words, qsizetype from, qsizetype to)
{
    for (; from < to; from = (from | 63) + 1) {
        const qsizetype bitsLeft = std::min<qsizetype>(to - from, 64 - (from & 63));
        const quint64 bits = bitsLeft == 64 ? ~quint64(0) : ((quint64(1) << bitsLeft) - 1) << (from & 63);
        words[from >> 6] &= ~bits;
    }
}

} // namespace

// The word being filled stays in a register, and a number that ends takes back its breaks in it
// with a mask, not a branch; only a number begun in an earlier word reaches back into memory.
void breaksWithNumbers(const char16_t* chars, qsizetype size, quint64* words)
{
    // The first character only sets the kind before the next: Qt takes it through the branch after
    // a line feed, which leaves the number state machine untouched.
    unsigned before = kindOf(chars[0]);
    unsigned numberShift = 0;
    qsizetype numberStart = 0;
    // The bits of the current word after numberStart: those an ending number takes back.
    quint64 sinceStart = ~quint64(1);
    quint64 current = 0;
    for (qsizetype i = 1; i < size; ++i) {
        const quint64 bit = quint64(1) << (i & 63);
        if (bit == 1) {
            words[(i >> 6) - 1] = current;
            current = 0;
            sinceStart = ~quint64(0);
        }
        const unsigned kind = kindOf(chars[i]);
        const unsigned number = unsigned(numberSteps[kind] >> numberShift);
        numberShift = number & 0x38;
        const quint64 ended = quint64(0) - ((number / NumberEnded) & 1);
        current &= ~(sinceStart & ended);
        const qsizetype wordStart = i & ~qsizetype(63);
        if (numberStart + 1 < wordStart && (number & NumberEnded))
            clearWritten(words, numberStart + 1, wordStart);
        // Masks, not branches: where numbers start is as unpredictable as the text.
        const quint64 starts = quint64(0) - (number & NumberStarts);
        numberStart = qsizetype((quint64(numberStart) & ~starts) | (quint64(i) & starts));
        sinceStart = (sinceStart & ~starts) | (~((bit << 1) - 1) & starts);
        current |= quint64((pairBreaks[before] >> kind) & 1) << (i & 63);
        before = kind;
    }
    if (numberEndsAtEnd(numberShift >> 3)) {
        current &= ~sinceStart;
        const qsizetype wordStart = (size - 1) & ~qsizetype(63);
        if (numberStart + 1 < wordStart)
            clearWritten(words, numberStart + 1, wordStart);
    }
    words[(size - 1) >> 6] = current;
}

} // namespace rules

bool isCovered(char16_t c)
{
    return (c > 0x20 && c < 0x7F) || (c >= rules::firstIdeograph && c <= rules::lastIdeograph);
}

void opportunities(QStringView text, std::vector<bool>& breakBefore)
{
    const qsizetype size = text.size();
    breakBefore.resize(size_t(size));
    if (size == 0)
        return;
    std::vector<quint64> words(size_t((size - 1) >> 6) + 1);
    const char16_t* const chars = text.utf16();
    if (!rules::pairBreaksOnly(chars, size, words.data(), [](qsizetype, char16_t) {}))
        rules::breaksWithNumbers(chars, size, words.data());
    for (qsizetype i = 0; i < size; ++i)
        breakBefore[size_t(i)] = (words[size_t(i >> 6)] >> (i & 63)) & 1;
}

} // namespace linebreaks
