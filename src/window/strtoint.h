// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <stdexcept>

// Failure of a text-to-number conversion; the message names the offending text.
class EConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The standard integer conversion: optional leading blanks, an optional sign, then decimal digits or a
// hexadecimal number after "$" or "0x"; nothing may follow and the signed value must fit in 32 bits.
// Throws EConvertError "'<text>' is not a valid integer value" otherwise.
int StrToInt(const QString& text);
