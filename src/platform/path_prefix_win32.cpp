#include "platform/path_prefix.h"

#include <string>
#include <string_view>

namespace qel {

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_ascii_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

wchar_t ascii_lower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
}

}  // namespace

std::filesystem::path without_device_prefix(const std::filesystem::path& path) {
    std::wstring_view text = path.native();
    // \\?\ or \\.\, with either separator.
    if (text.size() < 4 || !is_separator(text[0]) || !is_separator(text[1]) ||
        (text[2] != L'?' && text[2] != L'.') || !is_separator(text[3]))
        return path;
    const std::wstring_view rest = text.substr(4);
    // A drive and its root: \\?\C:\x is C:\x.
    if (rest.size() >= 3 && is_ascii_letter(rest[0]) && rest[1] == L':' && is_separator(rest[2]))
        return std::filesystem::path(std::wstring(rest));
    // A share: \\?\UNC\server\share\x is \\server\share\x.
    if (rest.size() >= 4 && ascii_lower(rest[0]) == L'u' && ascii_lower(rest[1]) == L'n' &&
        ascii_lower(rest[2]) == L'c' && is_separator(rest[3]))
        return std::filesystem::path(L"\\\\" + std::wstring(rest.substr(4)));
    return path;
}

}  // namespace qel
