// JsonWriter: the program's own streaming JSON writer. It appends tokens to
// a std::string the caller owns, so a whole document is assembled in memory
// and written out once.
//
// Two layouts:
// - Pretty: an opening brace or bracket ends its line; each member or
//   element stands on a line of its own, two spaces deeper than the line that
//   opened it, members separated by "," at the end of the line; a key is
//   followed by ": "; the closing brace or bracket stands on its own line at
//   the opening line's indentation. An empty object is "{}", an empty array
//   "[]". No newline after the last token.
// - Compact: the same tokens with no white space at all.
//
// Numbers: integers in decimal. A finite f64 in the shortest form that reads
// back to the same value, with ".0" on a whole number (5000.0, -0.0) and an
// exponent only for very large or very small magnitudes (1e21, 1e-7). A
// non-finite f64 is never written as a number: `f64_value` writes null.
// `number_text` writes a number as the text it was read from (one that an
// f64 cannot hold, which the reader kept, json_reader.h).
// Strings: the quotation mark, the backslash and the control characters are
// escaped, every other character passes through as UTF-8. A string that is
// not valid UTF-8 is written with U+FFFD in place of the broken bytes (so the
// output stays readable JSON) and marks the writer as failed.
//
// The writer trusts its caller to emit a well-formed sequence of calls
// (a key before each member value, balanced begin/end); it does not check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qel {

enum class JsonStyle : std::uint8_t { Pretty, Compact };

class JsonWriter {
public:
    // Appends to `out`, which must outlive the writer.
    explicit JsonWriter(std::string& out, JsonStyle style = JsonStyle::Pretty);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The key of the next member of the current object.
    void key(std::string_view name);

    void string_value(std::string_view text);
    void int_value(std::int64_t value);
    void uint_value(std::uint64_t value);
    // A finite value as a number, a non-finite one as null.
    void f64_value(double value);
    // A number given by its JSON text, written as it is; the caller vouches
    // that the text is a JSON number.
    void number_text(std::string_view text);
    void bool_value(bool value);
    void null_value();

    // The first failure met while writing (a text that is not valid UTF-8),
    // none while everything written is sound.
    const std::optional<std::string>& failure() const { return failure_; }

    JsonStyle style() const { return style_; }

private:
    void before_value();
    void newline_and_indent();

    std::string& out_;
    JsonStyle style_;
    // One entry per open container: whether it has a member or element yet.
    std::vector<bool> has_items_;
    // A key has just been written; the next value follows it on its line.
    bool after_key_ = false;
    std::optional<std::string> failure_;
};

// Appends the number text of a finite f64 as `f64_value` writes it
// ("1.0", "0.1", "1e21"); a non-finite value appends "null".
void append_json_f64(std::string& out, double value);

// Appends `text` as a JSON string, quotes included. Returns false when the
// text is not valid UTF-8 (then written with U+FFFD for the broken bytes).
bool append_json_string(std::string& out, std::string_view text);

// Typed value writers used by the record tables: one overload per field type.
inline void write_json_value(JsonWriter& w, std::int32_t v) { w.int_value(v); }
inline void write_json_value(JsonWriter& w, std::int64_t v) { w.int_value(v); }
inline void write_json_value(JsonWriter& w, std::uint32_t v) { w.uint_value(v); }
inline void write_json_value(JsonWriter& w, std::uint64_t v) { w.uint_value(v); }
inline void write_json_value(JsonWriter& w, double v) { w.f64_value(v); }
inline void write_json_value(JsonWriter& w, bool v) { w.bool_value(v); }
inline void write_json_value(JsonWriter& w, const std::string& v) { w.string_value(v); }

// None as null.
template <class T>
void write_json_value(JsonWriter& w, const std::optional<T>& v) {
    if (v)
        write_json_value(w, *v);
    else
        w.null_value();
}

template <class T>
void write_json_value(JsonWriter& w, const std::vector<T>& list) {
    w.begin_array();
    for (const auto& item : list) write_json_value(w, item);
    w.end_array();
}

// Writes a value tree read by the JSON reader (or built in memory) again,
// members in the tree's own order (byte order for nlohmann::json).
void write_json_tree(JsonWriter& w, const nlohmann::json& value);
void write_json_tree(JsonWriter& w, const nlohmann::ordered_json& value);

}  // namespace qel
