#include "platform/long_path.h"

#include <optional>
#include <vector>

namespace qel {

namespace {

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

bool is_drive_letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

char16_t upper_ascii(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

// "\\?\", "\\.\" (either separator): the system takes the rest as it is.
bool is_device_or_verbatim(std::u16string_view text) {
    return text.size() >= 4 && is_separator(text[0]) && is_separator(text[1]) &&
           (text[2] == u'?' || text[2] == u'.') && is_separator(text[3]);
}

enum class Start {
    Drive,          // "C:\rest"
    Share,          // "\\server\share\rest"
    CurrentRoot,    // "\rest": the root of the current drive or share
    DriveRelative,  // "C:rest": the current folder of drive C
    Relative,       // "rest"
};

struct Split {
    Start start = Start::Relative;
    std::u16string root;  // "C:" or "\\server\share" (backslashes), for Drive, Share, DriveRelative
    std::u16string_view rest;
};

// The start of a path and the rest after it; none for a share without a
// server or share name.
std::optional<Split> split_root(std::u16string_view text) {
    Split split;
    if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
        std::size_t end_server = 2;
        while (end_server < text.size() && !is_separator(text[end_server])) ++end_server;
        std::size_t end_share = end_server + 1;
        while (end_share < text.size() && !is_separator(text[end_share])) ++end_share;
        if (end_server == 2 || end_share > text.size() || end_share == end_server + 1)
            return std::nullopt;
        split.start = Start::Share;
        split.root = u"\\\\";
        split.root += text.substr(2, end_server - 2);
        split.root += u'\\';
        split.root += text.substr(end_server + 1, end_share - end_server - 1);
        split.rest = text.substr(end_share);
    } else if (text.size() >= 2 && is_drive_letter(text[0]) && text[1] == u':') {
        const bool rooted = text.size() >= 3 && is_separator(text[2]);
        split.start = rooted ? Start::Drive : Start::DriveRelative;
        split.root = text.substr(0, 2);
        split.rest = text.substr(2);
    } else if (!text.empty() && is_separator(text[0])) {
        split.start = Start::CurrentRoot;
        split.rest = text;
    } else {
        split.rest = text;
    }
    return split;
}

// Adds the components of `rest` to `parts`: empty ones and "." dropped,
// ".." taking the last one away (none above the root).
void add_components(std::u16string_view rest, std::vector<std::u16string>& parts) {
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        const std::u16string_view part = rest.substr(start, end - start);
        if (part == u"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
}

// An absolute path: a drive or share root and the components below it.
struct Absolute {
    Start start = Start::Drive;
    std::u16string root;
    std::vector<std::u16string> parts;
};

// The current folder as an absolute path; none when it is not one (its own
// verbatim form, which the system may report for a long one, is taken too).
std::optional<Absolute> absolute_folder(std::u16string_view folder) {
    std::u16string text(folder);
    const bool verbatim = text.size() >= 4 && text.compare(0, 4, u"\\\\?\\") == 0;
    if (verbatim && text.size() >= 8 && upper_ascii(text[4]) == u'U' &&
        upper_ascii(text[5]) == u'N' && upper_ascii(text[6]) == u'C' && text[7] == u'\\') {
        text = u"\\\\" + text.substr(8);
    } else if (verbatim) {
        text = text.substr(4);
    }
    const auto split = split_root(text);
    if (!split || (split->start != Start::Drive && split->start != Start::Share))
        return std::nullopt;
    Absolute absolute{split->start, split->root, {}};
    add_components(split->rest, absolute.parts);
    return absolute;
}

}  // namespace

std::u16string long_path_form(std::u16string_view path, std::u16string_view current_folder,
                              std::size_t limit) {
    std::u16string given(path);
    if (path.empty() || is_device_or_verbatim(path)) return given;
    const auto split = split_root(path);
    if (!split) return given;
    // Normalising never lengthens a drive or share path: one that fits stays
    // as it is, whatever the current folder.
    const bool rooted = split->start == Start::Drive || split->start == Start::Share;
    if (rooted && given.size() < limit) return given;

    Absolute full;
    if (rooted) {
        full = Absolute{split->start, split->root, {}};
    } else {
        auto folder = absolute_folder(current_folder);
        if (!folder) return given;
        // "C:a" is relative to drive C's own current folder, known here only
        // when C is the current drive.
        if (split->start == Start::DriveRelative &&
            (folder->start != Start::Drive ||
             upper_ascii(folder->root[0]) != upper_ascii(split->root[0])))
            return given;
        full = std::move(*folder);
        if (split->start == Start::CurrentRoot) full.parts.clear();
    }
    add_components(split->rest, full.parts);

    std::u16string normal = full.root + u'\\';
    for (std::size_t i = 0; i < full.parts.size(); ++i) {
        if (i) normal += u'\\';
        normal += full.parts[i];
    }
    // The system needs room for the terminating null too.
    if (given.size() < limit && normal.size() < limit) return given;
    if (full.start == Start::Share) return u"\\\\?\\UNC\\" + normal.substr(2);
    return u"\\\\?\\" + normal;
}

}  // namespace qel
