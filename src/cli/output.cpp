/*
 * Implements the terminal output that every command shares. Standard-output writes go through
 * `write_all` under the stdout lock, and a broken pipe is reported as a normal stop, not an error.
 * Warnings are built first and then written under the stderr lock. Tables are rendered in two
 * passes: `table_render` measures each column in code points over the headers and rows, then
 * `table_format_row` pads every line to those widths.
 */
#include "cli/output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "cli/language.h"
#include "cli/messages.h"
#include "model/text.h"
#include "platform/process.h"

namespace qel {

// The function-local static is built on first use in a thread-safe way, so every caller shares one
// lock whatever the order of static initialisation.
std::recursive_mutex& stdout_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

std::recursive_mutex& stderr_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

Result<bool, Error> write_stdout(std::string_view bytes) {
    Result<void, OsError> written = Ok{};
    {
        // The lock covers only the write; the result is sorted out after the lock is released.
        std::lock_guard<std::recursive_mutex> lock(stdout_mutex());
        written = write_all(k_stdout_fd, bytes);
    }
    if (written.ok()) return true;
    // Returning false lets the caller stop writing quietly when the reader has gone.
    if (written.error().broken_pipe()) return false;
    return Err{Error(written.error().message())};
}

Result<void, Error> write_stdout_owned(std::string&& text) {
    std::string owned = std::move(text);
    // A moved-from string is valid but unspecified, so clearing it guarantees the caller sees it
    // empty.
    text.clear();
    auto written = write_stdout(owned);
    // A false result (broken pipe) falls through to Ok, so a reader that went away counts as
    // success.
    if (!written.ok()) return Err{std::move(written).error()};
    return Ok{};
}

std::string warning_line_in(Language lang, std::string_view text) {
    std::string line(catalog_text_in(lang, Msg::WarningPrefix));
    line += text;
    line += '\n';
    return line;
}

void print_warning(const std::optional<std::string>& text) {
    if (!text) return;
    // The line is built before the lock is taken, so the lock is held only for the single write.
    std::string line = warning_line_in(current_language(), *text);
    std::lock_guard<std::recursive_mutex> lock(stderr_mutex());
    (void)write_all(k_stderr_fd, line);
}

std::string format_fixed(double value, unsigned decimals) {
    if (!std::isfinite(value)) return "\u2014";
    // The integer part of a finite double has at most 309 digits.
    std::string text(decimals + 320, '\0');
    auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value,
                                   std::chars_format::fixed, static_cast<int>(decimals));
    if (ec != std::errc()) return "\u2014";  // cannot happen with the buffer above
    // Trims the buffer to exactly the characters `to_chars` wrote.
    text.resize(static_cast<std::size_t>(end - text.data()));
    // Example with 2 decimals: -0.004 prints "-0.00", and since only '0' and '.' follow the sign,
    // it becomes "0.00". A value of -0.01 keeps its sign.
    if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

TextTable table_new(const std::vector<std::string>& headers, const std::vector<bool>& right_align) {
    return TextTable{headers, right_align, {}};
}

TextTable table_new(std::initializer_list<std::string_view> headers,
                    const std::vector<bool>& right_align) {
    std::vector<std::string> owned;
    owned.reserve(headers.size());
    for (std::string_view h : headers) owned.emplace_back(h);
    return TextTable{std::move(owned), right_align, {}};
}

std::string table_format_row(const std::vector<bool>& right_align,
                             const std::vector<std::string>& cells,
                             const std::vector<std::size_t>& widths) {
    static const std::string empty;
    std::string line;
    for (std::size_t col = 0; col < widths.size(); ++col) {
        if (col > 0) line += "  ";
        // Missing cells use the shared empty string, so short rows still pad every column.
        const std::string& cell = col < cells.size() ? cells[col] : empty;
        std::size_t len = code_point_count(cell);
        // Example: width 5 and cell "Δt" (2 code points, 3 bytes) give 3 blanks of fill.
        std::size_t fill = widths[col] > len ? widths[col] - len : 0;
        bool right = col < right_align.size() && right_align[col];
        if (right) line.append(fill, ' ');
        line += cell;
        if (!right) line.append(fill, ' ');
    }
    // Padding of a left-aligned last column and empty trailing cells leave no blanks at the end of
    // the line.
    line.resize(trim_white_space_end(line).size());
    return line;
}

std::string table_render(const TextTable& table) {
    std::vector<std::size_t> widths;
    widths.reserve(table.headers.size());
    for (const auto& h : table.headers) widths.push_back(code_point_count(h));
    for (const auto& row : table.rows) {
        // Cells beyond the header count are never measured, so extra cells cannot widen the table.
        std::size_t n = std::min(row.size(), widths.size());
        for (std::size_t col = 0; col < n; ++col) {
            widths[col] = std::max(widths[col], code_point_count(row[col]));
        }
    }
    std::string out = table_format_row(table.right_align, table.headers, widths);
    for (const auto& row : table.rows) {
        out += '\n';
        out += table_format_row(table.right_align, row, widths);
    }
    return out;
}

namespace {

void push_label_line(std::string& out, std::string_view label, std::string value,
                     std::size_t width) {
    out += label;
    std::size_t len = code_point_count(label);
    // Example for width 24: label "Track" (5 code points) gets 19 blanks plus the single blank, so
    // the value starts after 25 code points.
    if (len < width) out.append(width - len, ' ');
    out += ' ';
    out += value;
    out += '\n';
}

}  // namespace

void push_info_line(std::string& out, std::string_view label, std::string value) {
    push_label_line(out, label, std::move(value), 24);
}

void push_show_line(std::string& out, std::string_view label, std::string value) {
    push_label_line(out, label, std::move(value), 18);
}

std::string error_chain_text(Error error) { return error.chain_text(); }

}  // namespace qel
