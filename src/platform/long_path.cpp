/*
 * Decides the text that Windows file calls receive for a path. `long_path_form` hands back the
 * path as given unless it, or its full form from the supplied callback, would not fit in `limit`.
 * Only then does `verbatim_form` put the verbatim prefix before the full path, chosen by the root
 * kind that `path_root` reports.
 */
#include "platform/long_path.h"

#include "platform/path_root.h"

namespace qel {

std::u16string verbatim_form(std::u16string_view full) {
    const PathRoot root = path_root(full);
    if (root.kind == PathRootKind::Drive)
        return u"\\\\?\\" + std::u16string(full.substr(root.prefix_length));
    if (root.kind == PathRootKind::Share)
        return u"\\\\?\\UNC\\" + std::u16string(full.substr(root.prefix_length));
    return std::u16string(full);
}

std::u16string long_path_form(std::u16string_view path, const FullPathOf& full_path_of,
                              std::size_t limit) {
    std::u16string given(path);
    const PathRoot root = path_root(path);
    if (path.empty() || root.prefix == PathPrefix::Verbatim) return given;
    // The system needs room for the terminating null too.
    const bool fits = path.size() < limit;
    if (fits && (root.kind == PathRootKind::Drive || root.kind == PathRootKind::Share ||
                 root.kind == PathRootKind::Device))
        return given;
    const auto full = full_path_of(path);
    if (!full) return given;
    // Example: with limit 260, a 20-character relative path whose full form is 270 long passes the
    // first test but fails this one, so it becomes verbatim. A 300-character drive path skips the
    // early return and reaches the callback directly.
    if (fits && full->size() < limit) return given;
    return verbatim_form(*full);
}

}  // namespace qel
