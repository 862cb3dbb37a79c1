/*
 * JsonWriter appends JSON text to a caller's string, either compact or pretty with two spaces of
 * indent per open container. A stack with one flag per open container records whether that
 * container already has an item, so a comma and (when pretty) a line break go before every item
 * but the first. Inside an object, key() writes the separator and sets after_key_, so the value
 * that follows writes none. Text that is not valid UTF-8 is written in repaired form, and the
 * first such case is kept in failure_. write_json_tree walks an nlohmann tree through the same
 * writer calls.
 */
#include "model/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "model/number_text.h"
#include "model/text.h"

namespace qel {

namespace {

const char k_hex_digits[] = "0123456789abcdef";

template <class I>
void append_integer(std::string& out, I value) {
    // 24 bytes hold the longest 64-bit integer text, the 20 characters of the minimum int64 or the
    // maximum uint64.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void append_escaped_ascii(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    if (c < 0x20) {
        out += "\\u00";
        out += k_hex_digits[c >> 4];
        out += k_hex_digits[c & 0xF];
    } else {
        out += static_cast<char>(c);
    }
}

// Serves both nlohmann::json and ordered_json trees; members go out in the tree's own iteration
// order, and binary and discarded values are written as null.
template <class Json>
void write_tree(JsonWriter& w, const Json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::object:
            w.begin_object();
            for (auto it = value.begin(); it != value.end(); ++it) {
                w.key(it.key());
                write_tree(w, it.value());
            }
            w.end_object();
            return;
        case nlohmann::json::value_t::array:
            w.begin_array();
            for (const auto& item : value) write_tree(w, item);
            w.end_array();
            return;
        case nlohmann::json::value_t::string:
            w.string_value(value.template get_ref<const std::string&>());
            return;
        case nlohmann::json::value_t::boolean: w.bool_value(value.template get<bool>()); return;
        case nlohmann::json::value_t::number_integer:
            w.int_value(value.template get<std::int64_t>());
            return;
        case nlohmann::json::value_t::number_unsigned:
            w.uint_value(value.template get<std::uint64_t>());
            return;
        case nlohmann::json::value_t::number_float:
            w.f64_value(value.template get<double>());
            return;
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded: w.null_value(); return;
    }
    // Reached only for a type value outside the enum's named cases.
    w.null_value();
}

}  // namespace

// A NaN or an infinity has no JSON form and is written as null.
void append_json_f64(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Plain decimal for moderate magnitudes, an exponent beyond them.
    ShortestDigits d = shortest_digits(value);
    if (d.negative) out += '-';
    const char* digits = d.digits;
    int n = d.count;
    // The value is 0.d1d2...dn * 10^point.
    int point = d.point;
    // Example: 1e5 has digits "1", n = 1 and point = 6, so "1", five zeros and ".0" give
    // "100000.0".
    if (point >= n && point <= 16) {
        // Whole number: all digits, zeros up to the point, then ".0".
        out.append(digits, static_cast<std::size_t>(n));
        out.append(static_cast<std::size_t>(point - n), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out.append(digits, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits + point, static_cast<std::size_t>(n - point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits, static_cast<std::size_t>(n));
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits + 1, static_cast<std::size_t>(n - 1));
        }
        out += 'e';
        append_integer(out, point - 1);
    }
}

// Returns false when text is not valid UTF-8, in which case utf8_lossy's repair is written
// instead; runs of bytes that need no escape are appended in one piece.
bool append_json_string(std::string& out, std::string_view text) {
    bool valid = is_valid_utf8(text);
    std::string repaired;
    if (!valid) {
        repaired = utf8_lossy(text);
        text = repaired;
    }
    out += '"';
    std::size_t plain_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + plain_start, i - plain_start);
        append_escaped_ascii(out, c);
        plain_start = i + 1;
    }
    out.append(text.data() + plain_start, text.size() - plain_start);
    out += '"';
    return valid;
}

JsonWriter::JsonWriter(std::string& out, JsonStyle style) : out_(out), style_(style) {}

void JsonWriter::newline_and_indent() {
    out_ += '\n';
    // The indent follows the number of open containers.
    out_.append(2 * has_items_.size(), ' ');
}

// Called first by every value writer. It writes nothing for a value that follows a key or for the
// top-level value, and writes the array separator otherwise.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_items_.empty()) return;  // the top-level value
    // An element of the innermost array.
    if (has_items_.back()) out_ += ',';
    has_items_.back() = true;
    if (style_ == JsonStyle::Pretty) newline_and_indent();
}

// Needs an open object, since it reads the innermost container's flag.
void JsonWriter::key(std::string_view name) {
    if (has_items_.back()) out_ += ',';
    has_items_.back() = true;
    if (style_ == JsonStyle::Pretty) newline_and_indent();
    if (!append_json_string(out_, name) && !failure_)
        failure_ = "text contains invalid UTF-8 characters";
    out_ += style_ == JsonStyle::Pretty ? ": " : ":";
    after_key_ = true;
}

void JsonWriter::begin_object() {
    before_value();
    out_ += '{';
    has_items_.push_back(false);
}

// An empty container closes right after its opening brace, "{}" even in pretty style.
void JsonWriter::end_object() {
    bool had_items = has_items_.back();
    has_items_.pop_back();
    if (had_items && style_ == JsonStyle::Pretty) newline_and_indent();
    out_ += '}';
}

void JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    has_items_.push_back(false);
}

void JsonWriter::end_array() {
    bool had_items = has_items_.back();
    has_items_.pop_back();
    if (had_items && style_ == JsonStyle::Pretty) newline_and_indent();
    out_ += ']';
}

void JsonWriter::string_value(std::string_view text) {
    before_value();
    if (!append_json_string(out_, text) && !failure_)
        failure_ = "text contains invalid UTF-8 characters";
}

void JsonWriter::int_value(std::int64_t value) {
    before_value();
    append_integer(out_, value);
}

void JsonWriter::uint_value(std::uint64_t value) {
    before_value();
    append_integer(out_, value);
}

void JsonWriter::f64_value(double value) {
    before_value();
    append_json_f64(out_, value);
}

// Writes the text as it stands with no check that it is a JSON number, for number texts kept from
// the read file.
void JsonWriter::number_text(std::string_view text) {
    before_value();
    out_ += text;
}

void JsonWriter::bool_value(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void JsonWriter::null_value() {
    before_value();
    out_ += "null";
}

void write_json_tree(JsonWriter& w, const nlohmann::json& value) { write_tree(w, value); }
void write_json_tree(JsonWriter& w, const nlohmann::ordered_json& value) { write_tree(w, value); }

}  // namespace qel
