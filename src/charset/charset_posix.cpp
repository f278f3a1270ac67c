// SPDX-License-Identifier: GPL-3.0-or-later
#include "charset/charset.h"

#include <unicode/ucnv.h>

#include <langinfo.h>
#include <locale.h>

namespace {

struct Closer
{
    void operator()(UConverter* converter) const noexcept { ucnv_close(converter); }
};

} // namespace

struct CharsetConverter::State
{
    std::unique_ptr<UConverter, Closer> converter;
};

CharsetConverter::CharsetConverter(const char* name)
{
    // ICU would open its default converter for no name.
    if (!name || !*name)
        return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, Closer> converter(ucnv_open(name, &status));
    if (U_SUCCESS(status) && converter)
        m_state = std::make_unique<State>(State{std::move(converter)});
}

CharsetConverter::~CharsetConverter() = default;
CharsetConverter::CharsetConverter(CharsetConverter&&) noexcept = default;
CharsetConverter& CharsetConverter::operator=(CharsetConverter&&) noexcept = default;

bool CharsetConverter::isValid() const
{
    return m_state != nullptr;
}

const char* CharsetConverter::name() const
{
    if (!m_state)
        return "";
    UErrorCode status = U_ZERO_ERROR;
    const char* canonical = ucnv_getName(m_state->converter.get(), &status);
    return U_SUCCESS(status) ? canonical : "";
}

QString CharsetConverter::toUnicode(QByteArrayView bytes)
{
    if (!m_state)
        return QString::fromLatin1(bytes);
    UConverter* const converter = m_state->converter.get();
    ucnv_resetToUnicode(converter);
    // One UTF-16 unit per byte covers nearly every charset; the loop grows the buffer for the rest.
    QString out(bytes.size() + 1, Qt::Uninitialized);
    const char* source = bytes.data();
    const char* const sourceLimit = source + bytes.size();
    qsizetype written = 0;
    for (;;) {
        auto* target = reinterpret_cast<UChar*>(out.data()) + written;
        auto* const start = target;
        const auto* const targetLimit = reinterpret_cast<UChar*>(out.data()) + out.size();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &target, targetLimit, &source, sourceLimit, nullptr, true, &status);
        written += target - start;
        if (status == U_BUFFER_OVERFLOW_ERROR) {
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

QByteArray systemCharset()
{
    // Qt 6 moves LC_CTYPE to a UTF-8 locale at start-up, so the user's charset is read from the
    // locale the environment names, not from the process's current one.
    QByteArray name;
    if (const locale_t user = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr))) {
        name = nl_langinfo_l(CODESET, user);
        freelocale(user);
    }
    // The C locale (ASCII) and a locale that is not installed are read as UTF-8, as Qt reads them.
    if (name.isEmpty() || name == "ANSI_X3.4-1968")
        return QByteArrayLiteral("UTF-8");
    return name;
}

bool isUtf8Charset(const QByteArray& name)
{
    return ucnv_compareNames(name.constData(), "UTF-8") == 0;
}
