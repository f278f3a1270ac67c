// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string>
#include <string_view>

// The charset a reply body is decoded with, chosen from its Content-Type and, for XML media types,
// from the body's byte-order mark or XML declaration. Empty when there is none.
struct BodyCharset
{
    std::string name;
    std::size_t skipBytes = 0; // a byte-order mark that is not part of the text
};
BodyCharset bodyCharset(std::string_view contentType, std::string_view body);

// Decodes a reply body to text as its Content-Type says: an unknown or absent charset maps each byte
// to the character of the same code; "us-ascii" turns bytes above 127 into "?".
QString decodeBody(std::string_view contentType, std::string_view body);
