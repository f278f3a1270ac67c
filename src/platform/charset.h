// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

struct UConverter;

// One ICU converter, opened by charset name and closed with the object.
class IcuConverter
{
public:
    // Invalid when ICU knows no charset of that name, or the name is empty.
    explicit IcuConverter(const char* name);
    ~IcuConverter();
    IcuConverter(IcuConverter&&) noexcept;
    IcuConverter& operator=(IcuConverter&&) noexcept;

    bool isValid() const { return m_converter != nullptr; }
    // ICU's canonical name of the charset, e.g. "US-ASCII"; empty when invalid.
    const char* name() const;

    // Decodes all of `bytes`; ICU puts a substitute for every sequence the charset cannot map.
    // Falls back to Latin-1 should ICU fail otherwise.
    QString toUnicode(QByteArrayView bytes);

private:
    struct Closer
    {
        void operator()(UConverter* converter) const noexcept;
    };
    std::unique_ptr<UConverter, Closer> m_converter;
};
