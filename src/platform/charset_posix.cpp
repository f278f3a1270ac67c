// SPDX-License-Identifier: GPL-3.0-or-later
#include "charset.h"

#include <unicode/ucnv.h>

// Wraps one ICU converter, which the unique_ptr closes through Closer. Opening may fail and leaves
// the pointer null; name then gives an empty string and toUnicode reads the bytes as Latin-1.
void IcuConverter::Closer::operator()(UConverter* converter) const noexcept
{
    ucnv_close(converter);
}

IcuConverter::IcuConverter(const char* name)
{
    // ICU would open its default converter for no name.
    if (!name || !*name)
        return;
    UErrorCode status = U_ZERO_ERROR;
    m_converter.reset(ucnv_open(name, &status));
    if (U_FAILURE(status))
        m_converter.reset();
}

IcuConverter::~IcuConverter() = default;
IcuConverter::IcuConverter(IcuConverter&&) noexcept = default;
IcuConverter& IcuConverter::operator=(IcuConverter&&) noexcept = default;

const char* IcuConverter::name() const
{
    if (!m_converter)
        return "";
    UErrorCode status = U_ZERO_ERROR;
    const char* canonical = ucnv_getName(m_converter.get(), &status);
    return U_SUCCESS(status) ? canonical : "";
}

QString IcuConverter::toUnicode(QByteArrayView bytes)
{
    if (!m_converter)
        return QString::fromLatin1(bytes);
    // Clears what an earlier call may have left in the converter, so each call starts afresh.
    ucnv_resetToUnicode(m_converter.get());
    // One UTF-16 unit per byte covers nearly every charset; the loop grows the buffer for the rest.
    QString out(bytes.size() + 1, Qt::Uninitialized);
    const char* source = bytes.data();
    const char* const sourceLimit = source + bytes.size();
    qsizetype written = 0;
    for (;;) {
        // Worked out anew in each round, since resize may move the buffer.
        auto* target = reinterpret_cast<UChar*>(out.data()) + written;
        auto* const start = target;
        const auto* const targetLimit = reinterpret_cast<UChar*>(out.data()) + out.size();
        UErrorCode status = U_ZERO_ERROR;
        // Flushing is on because all input is here: a sequence cut off at the end is not held back
        // for more bytes.
        ucnv_toUnicode(m_converter.get(), &target, targetLimit, &source, sourceLimit, nullptr, true, &status);
        written += target - start;
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // source, written and the converter's state carry over, so the next round continues
            // where this one stopped.
            out.resize(out.size() * 2);
            continue;
        }
        if (U_FAILURE(status))
            return QString::fromLatin1(bytes);
        break;
    }
    out.truncate(written);
    return out;
}
