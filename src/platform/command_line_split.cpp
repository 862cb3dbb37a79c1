/*
 * Splits a Windows command line by the header's rules in two passes. First comes the program's
 * path, where quotes only delimit and backslashes are plain. Then a loop over the arguments keeps
 * `current`, `in_argument` and `in_quotes`.
 */
#include "platform/command_line_split.h"

namespace qel {

std::vector<std::u16string> split_command_line(std::u16string_view line) {
    std::vector<std::u16string> parts;
    std::size_t i = 0;

    // The program's path.
    std::u16string program;
    if (i < line.size() && line[i] == u'"') {
        ++i;
        while (i < line.size() && line[i] != u'"') program += line[i++];
        // A path with no closing quote runs to the end of the line.
        if (i < line.size()) ++i;  // the closing quote
    } else {
        while (i < line.size() && line[i] != u' ' && line[i] != u'\t') program += line[i++];
    }
    parts.push_back(std::move(program));

    std::u16string current;
    bool in_argument = false;  // something, perhaps an empty quoted part, began one
    bool in_quotes = false;
    while (i < line.size()) {
        const char16_t c = line[i];
        if (c == u'\\') {
            std::size_t count = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++count;
                ++i;
            }
            const bool before_quote = i < line.size() && line[i] == u'"';
            // For example, three backslashes and a quote give one backslash, and the odd one makes
            // the quote literal. Two backslashes and a quote give one backslash, and the quote
            // then toggles quoting.
            current.append(before_quote ? count / 2 : count, u'\\');
            if (before_quote && count % 2 == 1) {
                current += u'"';
                ++i;
            }
            in_argument = true;
        } else if (c == u'"') {
            // Inside quotes, two quotes in a row give one literal quote, and the part stays
            // quoted.
            if (in_quotes && i + 1 < line.size() && line[i + 1] == u'"') {
                current += u'"';
                i += 2;
            } else {
                in_quotes = !in_quotes;
                ++i;
            }
            in_argument = true;
        } else if ((c == u' ' || c == u'\t') && !in_quotes) {
            // Repeated blanks push nothing, but an empty `""` has set `in_argument` and so yields
            // an empty argument.
            if (in_argument) parts.push_back(std::move(current));
            current.clear();
            in_argument = false;
            ++i;
        } else {
            current += c;
            in_argument = true;
            ++i;
        }
    }
    // The last argument, ended by the line rather than by a blank.
    if (in_argument) parts.push_back(std::move(current));
    return parts;
}

}  // namespace qel
