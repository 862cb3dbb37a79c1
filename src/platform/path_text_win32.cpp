/*
 * Windows forms of the path text functions, converting the path's native wchar_t units with
 * platform/utf16.h. The strict text refuses unpaired surrogates, the exact text keeps them in
 * three-byte form, and the display text replaces them.
 */
#include "platform/path_text.h"

#include "platform/utf16.h"

namespace qel {

namespace {

// The view aliases the path's own storage, so it is valid only while `path` lives unchanged; each
// caller converts it at once.
std::u16string_view utf16_of(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    return {reinterpret_cast<const char16_t*>(native.data()), native.size()};
}

}  // namespace

std::optional<std::string> path_utf8(const std::filesystem::path& path) {
    return utf8_from_utf16_strict(utf16_of(path));
}

std::filesystem::path path_from_utf8(std::string_view text) {
    const std::u16string wide = utf16_from_utf8(text);
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    return utf8_from_utf16(utf16_of(path), UnpairedSurrogate::Replace);
}

std::string path_exact_text(const std::filesystem::path& path) {
    return utf8_from_utf16(utf16_of(path), UnpairedSurrogate::Keep);
}

}  // namespace qel
