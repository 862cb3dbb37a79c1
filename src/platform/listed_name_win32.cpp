#include "platform/listed_name.h"

#include <string>
#include <string_view>

#include "platform/file_meta.h"
#include "platform/long_path.h"
#include "platform/os_win32.h"
#include "platform/path_root.h"

namespace qel {

namespace {

// The system drops a name's trailing dots and spaces from a plain path.
bool changed_in_plain_form(std::wstring_view name) {
    return !name.empty() && (name.back() == L'.' || name.back() == L' ');
}

}  // namespace

std::filesystem::path listed_path(const std::filesystem::path& folder, const ListedName& name) {
    if (!changed_in_plain_form(name.native())) return folder / name.name_;
    // A verbatim folder stays as it is; a plain one gets the verbatim form of
    // its full path.
    const std::u16string verbatim =
        verbatim_form(win32::utf16_view(absolute_or_given(folder).native()));
    if (path_root(verbatim).prefix != PathPrefix::Verbatim) return folder / name.name_;
    return std::filesystem::path(std::wstring(verbatim.begin(), verbatim.end())) / name.name_;
}

}  // namespace qel
