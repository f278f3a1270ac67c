// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <iterator>

// The rules behind linebreaks.h, shared with rowwrap.cpp so that counting rows can look up each
// character's advance in the same pass: a port of getLineBreaks() in Qt 6.4's qunicodetools.cpp,
// without the branches for classes the covered characters never have (SP, CM, ZWJ, RI, SA, BK, CR,
// LF...). The tables are Qt's own, restricted to the classes that occur; the loop is table-driven.
namespace linebreaks::rules {

inline constexpr char16_t firstIdeograph = 0x4E00;
inline constexpr char16_t lastIdeograph = 0x9FFF;

// The line break classes of the covered characters, in Qt's order.
enum Class : std::uint8_t
{
    OP,
    CL,
    CP,
    QU,
    EX,
    SY,
    IS,
    PR,
    PO,
    NU,
    AL,
    ID,
    HY,
    BA,
    ClassCount
};

enum Action : std::uint8_t
{
    PB, // prohibited
    DB, // direct break
    IB, // indirect: only after a space, so never here
    HH, // breaks unless the class before is HL, which none of these is
    IN, // indirect unless the next character is wide (F, W or H)
};

// Qt's LB::breakTable, rows and columns of the classes above.
inline constexpr Action breakTable[ClassCount][ClassCount] = {
    //         OP  CL  CP  QU  EX  SY  IS  PR  PO  NU  AL  ID  HY  BA
    /* OP */ {PB, PB, PB, PB, PB, PB, PB, PB, PB, PB, PB, PB, PB, PB},
    /* CL */ {DB, PB, PB, IB, PB, PB, PB, DB, DB, DB, DB, DB, IB, IB},
    /* CP */ {DB, PB, PB, IB, PB, PB, PB, DB, DB, IB, IB, DB, IB, IB},
    /* QU */ {PB, PB, PB, IB, PB, PB, PB, IB, IB, IB, IB, IB, IB, IB},
    /* EX */ {DB, PB, PB, IB, PB, PB, PB, DB, DB, DB, DB, DB, IB, IB},
    /* SY */ {DB, PB, PB, IB, PB, PB, PB, DB, DB, DB, DB, DB, IB, IB},
    /* IS */ {DB, PB, PB, IB, PB, PB, PB, DB, DB, DB, IB, DB, IB, IB},
    /* PR */ {DB, PB, PB, IB, PB, PB, PB, DB, DB, IB, IB, IB, IB, IB},
    /* PO */ {DB, PB, PB, IB, PB, PB, PB, DB, DB, IB, IB, DB, IB, IB},
    /* NU */ {IN, PB, PB, IB, PB, PB, PB, IB, IB, IB, IB, DB, IB, IB},
    /* AL */ {IN, PB, PB, IB, PB, PB, PB, IB, IB, IB, IB, DB, IB, IB},
    /* ID */ {DB, PB, PB, IB, PB, PB, PB, DB, IB, DB, DB, DB, IB, IB},
    /* HY */ {HH, PB, PB, IB, PB, PB, PB, HH, HH, IB, HH, HH, IB, IB},
    /* BA */ {HH, PB, PB, IB, PB, PB, PB, HH, HH, HH, HH, HH, IB, IB},
};

// LB25, Qt's tailoring: no break inside (PR|PO)?(OP|HY)?NU(NU|SY|IS)*(CL|CP)?(PR|PO)?
namespace NS {
enum Class : std::uint8_t
{
    XX,
    PRPO,
    OPHY,
    NU,
    SYIS,
    CLCP
};
enum Action : std::uint8_t
{
    None,
    Start,
    Continue,
    Break
};

inline constexpr Action actionTable[CLCP + 1][CLCP + 1] = {
    //           XX      PRPO      OPHY      NU        SYIS      CLCP
    /* XX   */ {None, Start, Start, Start, None, None},
    /* PRPO */ {None, Start, Continue, Continue, None, None},
    /* OPHY */ {None, Start, Start, Continue, None, None},
    /* NU   */ {Break, Break, Break, Continue, Continue, Continue},
    /* SYIS */ {Break, Break, Break, Continue, Continue, Continue},
    /* CLCP */ {Break, Continue, Break, Break, Break, Break},
};
} // namespace NS

struct Props
{
    Class line = AL;
    NS::Class number = NS::XX;
    bool wide = false; // East Asian width F, W or H
};

// The classes of printable ASCII as Qt 6.4's Unicode tables have them. AL symbols of category Sm
// ('<', '=', '>', '~') count as IS in numbers, as NS::toClass() resolves them.
constexpr Props asciiProps(char c)
{
    switch (c) {
    case '!':
    case '?':
        return {EX};
    case '"':
    case '\'':
        return {QU};
    case '$':
    case '+':
    case '\\':
        return {PR, NS::PRPO};
    case '%':
        return {PO, NS::PRPO};
    case '(':
    case '[':
    case '{':
        return {OP, NS::OPHY};
    case ')':
    case ']':
        return {CP, NS::CLCP};
    case '}':
        return {CL, NS::CLCP};
    case ',':
    case '.':
    case ':':
    case ';':
        return {IS, NS::SYIS};
    case '/':
        return {SY, NS::SYIS};
    case '-':
        return {HY, NS::OPHY};
    case '|':
        return {BA};
    case '<':
    case '=':
    case '>':
    case '~':
        return {AL, NS::SYIS};
    default:
        if (c >= '0' && c <= '9')
            return {NU, NS::NU};
        return {AL};
    }
}

// The kinds of character that the rules tell apart.
inline constexpr Props kinds[] = {
    {AL},           {AL, NS::SYIS}, {NU, NS::NU},   {IS, NS::SYIS}, {SY, NS::SYIS},
    {HY, NS::OPHY}, {OP, NS::OPHY}, {CP, NS::CLCP}, {CL, NS::CLCP}, {PR, NS::PRPO},
    {PO, NS::PRPO}, {QU},           {EX},           {BA},           {ID, NS::XX, true},
};
inline constexpr int kindCount = int(std::size(kinds));
inline constexpr std::uint8_t letterKind = 0;
inline constexpr std::uint8_t ideographKind = kindCount - 1;

constexpr std::uint8_t kindOf(Props props)
{
    for (int k = 0; k < kindCount; ++k) {
        if (kinds[k].line == props.line && kinds[k].number == props.number && kinds[k].wide == props.wide)
            return std::uint8_t(k);
    }
    throw "a class missing from the kinds";
}

constexpr std::array<std::uint8_t, 128> makeAsciiKinds()
{
    std::array<std::uint8_t, 128> table{};
    for (int c = 0; c < 128; ++c)
        table[size_t(c)] = kindOf(asciiProps(char(c)));
    return table;
}

inline constexpr std::array<std::uint8_t, 128> asciiKinds = makeAsciiKinds();

// Anything not covered reads as a letter, so that a caller may run over a line before checking it.
inline unsigned kindOf(char16_t c)
{
    if (c < 0x80)
        return asciiKinds[c];
    if (c >= firstIdeograph && c <= lastIdeograph)
        return ideographKind;
    return letterKind;
}

// Bit k of pairBreaks[before] is set when the pair table breaks between kinds `before` and k (with
// IN resolved by the width of the second).
constexpr std::array<std::uint16_t, kindCount> makePairBreaks()
{
    std::array<std::uint16_t, kindCount> table{};
    for (int before = 0; before < kindCount; ++before) {
        for (int k = 0; k < kindCount; ++k) {
            bool breaks = false;
            switch (breakTable[kinds[before].line][kinds[k].line]) {
            case DB:
            case HH:
                breaks = true;
                break;
            case IN:
                breaks = kinds[k].wide;
                break;
            case PB:
            case IB:
                break;
            }
            if (breaks)
                table[size_t(before)] |= std::uint16_t(1u << k);
        }
    }
    return table;
}

inline constexpr std::array<std::uint16_t, kindCount> pairBreaks = makePairBreaks();

// The pair breaks that LB25 may take back: every character of a number sequence but the first
// follows one of the sequence, and all of them have a number class, so only a break between two
// characters with number classes can lie inside one.
constexpr std::array<std::uint16_t, kindCount> makeBreaksInNumbers()
{
    std::array<std::uint16_t, kindCount> table{};
    for (int before = 0; before < kindCount; ++before) {
        for (int k = 0; k < kindCount; ++k) {
            if (kinds[before].number != NS::XX && kinds[k].number != NS::XX)
                table[size_t(before)] |= pairBreaks[size_t(before)] & std::uint16_t(1u << k);
        }
    }
    return table;
}

inline constexpr std::array<std::uint16_t, kindCount> breaksInNumbers = makeBreaksInNumbers();

// The pair breaks of a text of at least one character, as bits into words[0 .. (size - 1) / 64]:
// bit i is set where the pair table breaks before text[i]. Calls each(i, text[i]) for every
// character on the way. False when one of the breaks may lie inside a number, where LB25 could take
// it back: then breaksWithNumbers() must find them instead. Most lines need no number state at all.
template <typename Each>
inline bool pairBreaksOnly(const char16_t* chars, qsizetype size, quint64* words, Each&& each)
{
    unsigned before = kindOf(chars[0]);
    each(0, chars[0]);
    unsigned inNumbers = 0;
    quint64 current = 0;
    for (qsizetype i = 1; i < size; ++i) {
        if ((i & 63) == 0) {
            words[(i >> 6) - 1] = current;
            current = 0;
        }
        const char16_t c = chars[i];
        each(i, c);
        const unsigned kind = kindOf(c);
        current |= quint64((pairBreaks[before] >> kind) & 1) << (i & 63);
        inNumbers |= breaksInNumbers[before] >> kind;
        before = kind;
    }
    words[(size - 1) >> 6] = current;
    return (inNumbers & 1) == 0;
}

// All the breaks of a text of at least one character, as pairBreaksOnly() gives them.
void breaksWithNumbers(const char16_t* chars, qsizetype size, quint64* words);

} // namespace linebreaks::rules
