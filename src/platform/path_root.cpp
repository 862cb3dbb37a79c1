/*
 * Finds where a Windows path begins, read from UTF-16 text. `path_root` classifies the path by its
 * prefix (verbatim, device or none) and its root kind, and measures the prefix and root lengths.
 * `parent_length` uses that root length as the point below which it never trims. `Text` pairs the
 * path with whether "/" counts as a separator; both functions turn it off after a verbatim prefix.
 */
#include "platform/path_root.h"

namespace qel {

namespace {

bool is_drive_letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

char16_t upper_ascii(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

// A path's text with the separators its prefix allows: after a verbatim
// prefix only "\", else "\" and "/".
struct Text {
    std::u16string_view path;
    bool any_separator = true;

    // Bounds-checked, so callers may probe past the end: an index at or beyond the size is never a
    // separator.
    bool separator_at(std::size_t i) const {
        return i < path.size() && (path[i] == u'\\' || (any_separator && path[i] == u'/'));
    }
    // The end of the name that starts at `from`, and of the separator after it.
    std::size_t after_name(std::size_t from) const {
        while (from < path.size() && !separator_at(from)) ++from;
        // Steps over one separator only; the caller sees further separators as the start of the
        // next name.
        return separator_at(from) ? from + 1 : from;
    }
};

}  // namespace

PathRoot path_root(std::u16string_view path) {
    PathRoot root;
    Text text{path};
    // Both characters may be either separator here, so "//server" counts as a share like
    // "\\server".
    const bool two_separators = text.separator_at(0) && text.separator_at(1);
    // A third character of "?" or "." between separators marks a prefix, e.g. "//?/C:/x", which is
    // then read as a device form.
    if (two_separators && path.size() >= 4 && (path[2] == u'?' || path[2] == u'.') &&
        text.separator_at(3)) {
        // Only the exact backslash spelling is verbatim; "//?/" and "\\.\" become Device.
        const bool verbatim = path.substr(0, 4) == u"\\\\?\\";
        root.prefix = verbatim ? PathPrefix::Verbatim : PathPrefix::Device;
        // From here on, `separator_at` and `after_name` accept only "\" after a verbatim prefix.
        text.any_separator = !verbatim;
        const std::u16string_view rest = path.substr(4);
        // Index 6 is the character after "C:"; without a separator there, "\\?\C:" falls through
        // to Device, with length 6 from `after_name(4)`.
        if (rest.size() >= 2 && is_drive_letter(rest[0]) && rest[1] == u':' &&
            text.separator_at(6)) {
            root.kind = PathRootKind::Drive;
            root.prefix_length = 4;
            root.length = 7;
        } else if (rest.size() >= 3 && upper_ascii(rest[0]) == u'U' &&
                   upper_ascii(rest[1]) == u'N' && upper_ascii(rest[2]) == u'C' &&
                   text.separator_at(7)) {
            root.kind = PathRootKind::Share;
            root.prefix_length = 8;
            // Two names follow: for "\\?\UNC\srv\sh\x", after_name(8) passes "srv\" to 12 and
            // after_name(12) passes "sh\" to 15.
            root.length = text.after_name(text.after_name(8));
        } else {
            root.kind = PathRootKind::Device;
            root.prefix_length = 4;
            // For "\\.\pipe\x" the device name and its separator end at 9.
            root.length = text.after_name(4);
        }
    } else if (two_separators) {
        root.kind = PathRootKind::Share;
        root.prefix_length = 2;
        // For "\\server\share\x": after "server\" the index is 9, and after "share\" it is 15.
        root.length = text.after_name(text.after_name(2));
    } else if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == u':') {
        const bool rooted = text.separator_at(2);
        root.kind = rooted ? PathRootKind::Drive : PathRootKind::DriveRelative;
        root.length = rooted ? 3 : 2;
    } else if (text.separator_at(0)) {
        root.kind = PathRootKind::CurrentRoot;
        root.length = 1;
    }
    return root;
}

std::size_t parent_length(std::u16string_view path) {
    const PathRoot root = path_root(path);
    // Uses the same separator rule as `path_root`.
    const Text text{path, root.prefix != PathPrefix::Verbatim};
    std::size_t end = path.size();
    while (end > root.length && text.separator_at(end - 1)) --end;
    // Nothing beyond the root: a root alone, or a root followed only by separators, has no parent.
    if (end <= root.length) return 0;
    while (end > root.length && !text.separator_at(end - 1)) --end;
    while (end > root.length && text.separator_at(end - 1)) --end;
    // For "C:\a\b\" (root 3): trimming gives 6, stepping back over "b" gives 5, dropping its
    // separator gives 4, so the result is "C:\a".
    return end;
}

}  // namespace qel
