// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/bodydecode.h"

#include "ascii.h"

#include "charset/charset.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Turns a reply body into text in two steps: bodyCharset picks a charset name and the number of
// mark bytes to skip, then decodeBody converts the rest. The name comes from the Content-Type
// header, split by parseContentType, except for XML media types, where sniffXml looks at the body
// itself. Failures are not reported: a header or declaration that cannot be read gives empty
// fields, and without a valid converter the bytes are read as Latin-1.
constexpr std::string_view Blanks = " \t";

std::string_view trimmed(std::string_view s)
{
    return common::trim(s, Blanks);
}

std::string lowered(std::string_view s)
{
    return common::lowerAscii(s);
}

bool endsWith(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool startsWith(std::string_view s, std::string_view head)
{
    return s.substr(0, head.size()) == head;
}

struct MediaType
{
    std::string type;    // lower case
    std::string subtype; // lower case
    // Unset differs from empty: "charset=" with no value counts as given, so bodyCharset returns
    // that empty name and not a default for the text types.
    std::optional<std::string> charset;
};

// Reads a parameter value, quoted (with backslash escapes) or plain, starting at `at`; moves `at` past it.
std::string parameterValue(std::string_view header, std::size_t& at)
{
    std::string value;
    if (at < header.size() && header[at] == '"') {
        for (++at; at < header.size() && header[at] != '"'; ++at) {
            // A backslash takes the next character literally, so an escaped quote does not end the
            // value.
            if (header[at] == '\\' && at + 1 < header.size())
                ++at;
            value += header[at];
        }
        // Anything between the closing quote and the next ";" is dropped. With no further ";" this
        // is npos, which ends the caller's loop.
        at = header.find(';', at);
        return value;
    }
    const auto end = header.find(';', at);
    value = std::string(trimmed(header.substr(at, end == std::string_view::npos ? header.npos : end - at)));
    at = end;
    return value;
}

// Splits the header at ";" and "=". For example, Text/HTML; Charset="GB2312" gives type "text",
// subtype "html" and charset "GB2312": types and parameter names are lowered, values keep their
// case. Without a slash the whole text is the type and the subtype stays empty.
MediaType parseContentType(std::string_view header)
{
    MediaType media;
    const auto semi = header.find(';');
    const std::string full = lowered(trimmed(header.substr(0, semi)));
    const auto slash = full.find('/');
    media.type = full.substr(0, slash);
    if (slash != std::string::npos)
        media.subtype = std::string(trimmed(std::string_view(full).substr(slash + 1)));
    media.type = std::string(trimmed(media.type));

    std::size_t at = semi;
    while (at != std::string_view::npos && at < header.size()) {
        ++at; // past ';'
        const auto eq = header.find('=', at);
        const auto nextSemi = header.find(';', at);
        // A parameter without "=" is skipped. In "text/html; x; charset=gbk" the first "=" lies
        // beyond the next ";", so reading goes on from that ";".
        if (eq == std::string_view::npos || (nextSemi != std::string_view::npos && nextSemi < eq)) {
            at = nextSemi;
            continue;
        }
        const std::string name = lowered(trimmed(header.substr(at, eq - at)));
        at = eq + 1;
        while (at < header.size() && Blanks.find(header[at]) != std::string_view::npos)
            ++at;
        std::string value = parameterValue(header, at);
        // The first charset parameter counts, as in most user agents.
        if (name == "charset" && !media.charset)
            media.charset = std::move(value);
    }
    return media;
}

// Types under "text" are left out on purpose: bodyCharset gives them a header charset or a fixed
// default and does not look into the body.
bool isXmlMediaType(const MediaType& media)
{
    if (media.type == "application" &&
        (media.subtype == "xml" || media.subtype == "xml-external-parsed-entity" ||
         media.subtype == "xml-dtd"))
        return true;
    return media.type != "text" && endsWith(media.subtype, "+xml");
}

// The encoding named in an XML declaration written in an ASCII-compatible charset.
std::string declaredEncoding(std::string_view body)
{
    if (!startsWith(body, "<?xml"))
        return {};
    const auto close = body.find("?>");
    // Limiting the search to the declaration keeps an "encoding" in the document's content from
    // being taken. Without "?>" the whole body is searched.
    const std::string_view decl = body.substr(0, close);
    auto at = decl.find("encoding");
    if (at == std::string_view::npos)
        return {};
    at += std::strlen("encoding");
    const auto skipBlanks = [&] {
        while (at < decl.size() && std::string_view(" \t\r\n").find(decl[at]) != std::string_view::npos)
            ++at;
    };
    skipBlanks();
    if (at >= decl.size() || decl[at] != '=')
        return {};
    ++at;
    skipBlanks();
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\''))
        return {};
    // The value must end with the same kind of quote that opened it.
    const char quote = decl[at++];
    const auto end = decl.find(quote, at);
    if (end == std::string_view::npos)
        return {};
    return std::string(decl.substr(at, end - at));
}

// A byte-order mark wins over the declaration, and its length becomes skipBytes. A declared name
// skips nothing, as the declaration is part of the text.
BodyCharset sniffXml(std::string_view body)
{
    struct Mark
    {
        // Marks with zero bytes need their length spelled out: measured as a C string, the
        // UTF-32BE mark would be empty and match every body.
        std::string_view bytes;
        const char* charset;
    };
    // UTF-32 marks first: the UTF-32LE mark begins with the UTF-16LE one.
    static constexpr Mark Marks[] = {
        {{"\x00\x00\xFE\xFF", 4}, "UTF-32BE"},
        {{"\xFF\xFE\x00\x00", 4}, "UTF-32LE"},
        {"\xEF\xBB\xBF", "UTF-8"},
        {"\xFE\xFF", "UTF-16BE"},
        {"\xFF\xFE", "UTF-16LE"},
    };
    for (const Mark& mark : Marks) {
        if (startsWith(body, mark.bytes))
            return {mark.charset, mark.bytes.size()};
    }
    return {declaredEncoding(body), 0};
}

// A charset label as a server may write it; anything else (e.g. ICU's ",option" syntax) is unknown.
bool isPlainCharsetName(std::string_view name)
{
    return !name.empty() && name.size() < 64 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("-_.:+()", c) != nullptr;
    });
}

CharsetConverter openConverter(const std::string& name)
{
    return CharsetConverter(isPlainCharsetName(name) ? name.c_str() : nullptr);
}

QString asciiOnly(std::string_view bytes)
{
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    std::transform(bytes.begin(), bytes.end(), out.begin(),
                   [](unsigned char c) { return c > 127 ? QChar(u'?') : QChar(c); });
    return out;
}

} // namespace

// The order of the tests decides: "application/xml; charset=gbk" ignores the header's charset,
// "text/xml; charset=gbk" uses it, and plain "text/xml" falls to "us-ascii". A type such as
// "image/png" without a charset gets an empty name.
BodyCharset bodyCharset(std::string_view contentType, std::string_view body)
{
    const MediaType media = parseContentType(contentType);
    if (isXmlMediaType(media))
        return sniffXml(body); // the body knows its charset better than the header
    if (media.charset)
        return {*media.charset, 0};
    if (media.type != "text")
        return {};
    if (media.subtype == "xml" || media.subtype == "xml-external-parsed-entity" ||
        endsWith(media.subtype, "+xml"))
        return {"us-ascii", 0};
    return {"ISO-8859-1", 0};
}

QString decodeBody(std::string_view contentType, std::string_view body)
{
    const BodyCharset charset = bodyCharset(contentType, body);
    // remove_prefix must not be asked for more than the body holds.
    body.remove_prefix(std::min(charset.skipBytes, body.size()));
    CharsetConverter converter = openConverter(charset.name);
    if (!converter.isValid())
        return QString::fromLatin1(body.data(), static_cast<qsizetype>(body.size()));
    // A converter would turn high bytes into U+FFFD (ICU) or whatever the system chooses; the rule
    // here is "?".
    if (std::strcmp(converter.name(), "US-ASCII") == 0)
        return asciiOnly(body);
    return converter.toUnicode(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())));
}
