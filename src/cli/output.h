// Terminal output shared by every command: writes to standard output that
// tell a closed reader apart from a real failure, warning lines on standard
// error, numbers with a fixed count of decimals, aligned text tables, label
// lines and the one-line text of an error with its causes. All text is UTF-8.
//
// Standard output and standard error each have one process-wide recursive
// lock. A text handed to `write_stdout` is written whole under that lock
// straight to the file descriptor (there is no buffer in between, so it is
// flushed when the call returns); texts of different threads never
// interleave. A caller that needs several writes to stay together may hold
// `stdout_mutex()` around them.
//
// Tables and label lines align by Unicode code points, not bytes, so Polish
// letters, the degree sign, Δ and the em dash each count as one column.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/bilingual.h"
#include "model/error.h"
#include "model/result.h"

namespace qel {

// The locks of standard output and standard error.
std::recursive_mutex& stdout_mutex();
std::recursive_mutex& stderr_mutex();

// Writes the bytes to standard output. true: all written; false: the reader
// of standard output has gone (a broken pipe), which is no error and lets
// the caller stop writing; any other failure is returned as an error.
Result<bool, Error> write_stdout(std::string_view bytes);

// Takes the caller's text (leaving it empty), writes it and releases it. A
// reader that has gone counts as success.
Result<void, Error> write_stdout_owned(std::string&& text);

// The warning line of a text: the warning prefix of the language, the text
// and a line feed.
std::string warning_line_in(Language lang, std::string_view text);

// Writes the warning line of the text (process language) to standard error
// in one write; nothing when there is no text. Write failures are ignored.
void print_warning(const std::optional<std::string>& text);

// The value with exactly `decimals` decimals, rounded from its exact binary
// value with ties to even; never "-0..." (a negative value that rounds to
// zero prints as zero); "—" for NaN and the infinities.
std::string format_fixed(double value, unsigned decimals);

// A plain-text table. `right_align` may be shorter than `headers` (missing
// flags mean left-aligned); a row may have fewer cells than headers (the
// missing ones are empty) or more (the extra ones are ignored).
struct TextTable {
    std::vector<std::string> headers;
    std::vector<bool> right_align;
    std::vector<std::vector<std::string>> rows;
};

TextTable table_new(const std::vector<std::string>& headers, const std::vector<bool>& right_align);
TextTable table_new(std::initializer_list<std::string_view> headers,
                    const std::vector<bool>& right_align);

// The header line and one line per row, joined by line feeds, no line feed
// after the last line.
std::string table_render(const TextTable& table);

// One line: one cell per width, padded to its width (on the left when the
// column is right-aligned), joined by two blanks, trailing white space
// removed.
std::string table_format_row(const std::vector<bool>& right_align,
                             const std::vector<std::string>& cells,
                             const std::vector<std::size_t>& widths);

// Appends the label padded to 24 (info) or 18 (library show) code points,
// one blank, the value and a line feed. A longer label is kept whole.
void push_info_line(std::string& out, std::string_view label, std::string value);
void push_show_line(std::string& out, std::string_view label, std::string value);

// The error's display text followed by ": " and each cause in order from the
// error outward. Works for the general Error and for any typed error with a
// `display()` text and optional `causes()`.
std::string error_chain_text(Error error);

template <class E>
requires requires(const E& e) { e.display(); }
std::string error_chain_text(E error) { return Error::from(error).chain_text(); }

}  // namespace qel
