// SPDX-License-Identifier: GPL-3.0-or-later
#include "domain.h"

#include "ascii.h"

#include <idn2.h>
#include <libpsl.h>

#include <algorithm>
#include <memory>

namespace rankd {
namespace {

struct IdnFree
{
    void operator()(char* p) const { idn2_free(p); }
};

// What a user may leave around a name they paste.
constexpr std::string_view blanks = " \t\r\n\f\v";

bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view dropScheme(std::string_view s)
{
    const auto sep = s.find("://");
    if (sep == std::string_view::npos || sep == 0 || !isAsciiAlpha(s.front()))
        return s;
    const auto scheme = s.substr(0, sep);
    const bool plain = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return isAsciiAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
    });
    return plain ? s.substr(sep + 3) : s;
}

std::optional<std::string> toAscii(const std::string& utf8)
{
    // Non-transitional first, as browsers do (ß stays ß); transitional for names only it accepts.
    for (int flags : {IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, IDN2_NFC_INPUT | IDN2_TRANSITIONAL}) {
        char* out = nullptr;
        if (idn2_to_ascii_8z(utf8.c_str(), &out, flags) == IDN2_OK) {
            std::unique_ptr<char, IdnFree> owned(out);
            return std::string(owned.get());
        }
    }
    return std::nullopt;
}

struct PslFree
{
    void operator()(psl_ctx_t* p) const { psl_free(p); }
};

// The system's list (Debian's publicsuffix package) is newer than the one built into libpsl. libpsl
// answers about twice as fast from the table it builds out of the list's text form as from its
// packed form, which a start with millions of questions feels; reading the text takes ~15 ms.
psl_ctx_t* loadPublicSuffixes()
{
    if (const char* packed = psl_dist_filename()) {
        std::string text(packed);
        if (text.ends_with(".dafsa")) {
            text.replace(text.size() - 6, 6, ".dat");
            if (psl_ctx_t* fromText = psl_load_file(text.c_str()))
                return fromText;
        }
    }
    return psl_latest(nullptr);
}

const psl_ctx_t* publicSuffixes()
{
    static const std::unique_ptr<psl_ctx_t, PslFree> latest(loadPublicSuffixes());
    return latest ? latest.get() : psl_builtin();
}

} // namespace

std::string_view registrableDomain(const std::string& host)
{
    const psl_ctx_t* psl = publicSuffixes();
    const char* found = psl ? psl_registrable_domain(psl, host.c_str()) : nullptr;
    if (!found)
        return {};
    return std::string_view(host).substr(static_cast<std::size_t>(found - host.c_str()));
}

bool isNormalHostName(std::string_view name)
{
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.')
        return false;
    char previous = 0;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || isDigit(c) || c == '-' || c == '_' || c == '.';
        if (!ok || (c == '.' && previous == '.'))
            return false;
        previous = c;
    }
    return true;
}

std::optional<std::string> normaliseDomain(std::string_view input)
{
    auto s = dropScheme(common::trim(input, blanks));
    s = s.substr(0, s.find_first_of("/?#"));
    if (const auto at = s.rfind('@'); at != std::string_view::npos)
        s.remove_prefix(at + 1);
    if (const auto colon = s.rfind(':'); colon != std::string_view::npos) {
        const auto port = s.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), isDigit))
            return std::nullopt;
        s = s.substr(0, colon);
    }
    while (!s.empty() && s.back() == '.')
        s.remove_suffix(1);
    if (s.empty() || s.find('\0') != std::string_view::npos)
        return std::nullopt;

    std::string name = common::lowerAscii(s);
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        auto ascii = toAscii(name);
        if (!ascii)
            return std::nullopt;
        name = std::move(*ascii);
    }
    if (!isNormalHostName(name))
        return std::nullopt;
    return name;
}

} // namespace rankd
