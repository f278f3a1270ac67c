// SPDX-License-Identifier: GPL-3.0-or-later
#include "charset/charset.h"

#include <QStringDecoder>

#include <windows.h>

#include <mlang.h>

#include <charconv>
#include <limits>
#include <optional>
#include <string>

namespace {

constexpr UINT asciiCodePage = 20127;

// IID_IMultiLanguage2, which MinGW-w64 declares but defines in no library.
constexpr IID multiLanguage2 = {0xDCCFC164, 0x2B38, 0x11D2, {0xB7, 0xEC, 0x00, 0xC0, 0x4F, 0x8F, 0x5D, 0x9A}};

// "CP936" and the like, as systemCharset() names a code page.
std::optional<UINT> codePageNumber(std::string_view name)
{
    if (name.size() < 3 || (name[0] != 'C' && name[0] != 'c') || (name[1] != 'P' && name[1] != 'p'))
        return std::nullopt;
    UINT number = 0;
    const auto [end, error] = std::from_chars(name.data() + 2, name.data() + name.size(), number);
    if (error != std::errc() || end != name.data() + name.size())
        return std::nullopt;
    return number;
}

// COM on the calling thread for as long as the object lives, unless the thread has it already.
class ComOnThisThread
{
public:
    ComOnThisThread() : m_result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComOnThisThread()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComOnThisThread(const ComOnThisThread&) = delete;
    ComOnThisThread& operator=(const ComOnThisThread&) = delete;

private:
    HRESULT m_result;
};

// The code page of a charset name as web browsers label them, from Windows' own table (MLang).
std::optional<UINT> codePageOfCharset(const char* name)
{
    const ComOnThisThread com;
    IMultiLanguage2* languages = nullptr;
    if (FAILED(CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_INPROC_SERVER, multiLanguage2,
                                reinterpret_cast<void**>(&languages))) ||
        !languages)
        return std::nullopt;
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    const BSTR label = SysAllocString(wide.c_str());
    MIMECSETINFO info{};
    const HRESULT found = label ? languages->GetCharsetInfo(label, &info) : E_OUTOFMEMORY;
    SysFreeString(label);
    languages->Release();
    if (FAILED(found))
        return std::nullopt;
    return info.uiInternetEncoding;
}

} // namespace

struct CharsetConverter::State
{
    std::optional<QStringConverter::Encoding> qt; // decoded by Qt
    UINT codePage = 0;                            // else by the system
    std::string name;
};

CharsetConverter::CharsetConverter(const char* name)
{
    if (!name || !*name)
        return;
    State state;
    if ((state.qt = QStringConverter::encodingForName(name))) {
        state.name = QStringConverter::nameForEncoding(*state.qt);
    } else if (auto codePage = codePageNumber(name);
               (codePage || (codePage = codePageOfCharset(name))) && IsValidCodePage(*codePage)) {
        state.codePage = *codePage;
        state.name = *codePage == asciiCodePage ? std::string("US-ASCII") : "CP" + std::to_string(*codePage);
    } else {
        return;
    }
    m_state = std::make_unique<State>(std::move(state));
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
    return m_state ? m_state->name.c_str() : "";
}

QString CharsetConverter::toUnicode(QByteArrayView bytes)
{
    if (!m_state || bytes.isEmpty() || bytes.size() > std::numeric_limits<int>::max())
        return QString::fromLatin1(bytes);
    if (m_state->qt) {
        // A mark is content here, as it is to ICU: the caller has dropped the one that chose the charset.
        QStringDecoder decoder(*m_state->qt,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        return decoder(bytes);
    }
    // Without MB_ERR_INVALID_CHARS every byte the code page cannot map gets a substitute.
    const auto length = int(bytes.size());
    const int size = MultiByteToWideChar(m_state->codePage, 0, bytes.data(), length, nullptr, 0);
    if (size <= 0)
        return QString::fromLatin1(bytes);
    QString out(size, Qt::Uninitialized);
    MultiByteToWideChar(m_state->codePage, 0, bytes.data(), length, reinterpret_cast<wchar_t*>(out.data()),
                        size);
    return out;
}

QByteArray systemCharset()
{
    return "CP" + QByteArray::number(GetACP());
}

bool isUtf8Charset(const QByteArray& name)
{
    return QStringConverter::encodingForName(name.constData()) == QStringConverter::Utf8 ||
           codePageNumber(name.toStdString()) == CP_UTF8;
}
