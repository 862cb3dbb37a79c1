/*
 * Converts lap records, their kind and flags, and lenient floating-point times to and from JSON.
 * Records and flags go through field tables walked by the shared record reader and writer, so
 * table order fixes both writing order and array-form order; kinds go through their names. The
 * lenient f64 writes non-finite values as strings and reads numbers, null or a string that a
 * hand-written scanner checks before std::from_chars, with its own rule for values beyond the f64
 * range.
 */
#include "library/lap_json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "model/text.h"

namespace qel {

// ---- Lenient f64 -------------------------------------------------------------

void write_lenient_f64(JsonWriter& w, double value) {
    // JSON numbers cannot hold NaN or infinity, so these become strings that
    // parse_lenient_f64_text reads back.
    if (std::isnan(value))
        w.string_value("NaN");
    else if (std::isinf(value))
        w.string_value(value < 0 ? "-inf" : "inf");
    else
        w.f64_value(value);
}

namespace {

// `lower_word` must already be lower case; only ASCII capitals in `text` are folded, so any other
// byte must match exactly.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The magnitude a decimal text overflows or underflows to when it does not
// fit an f64: infinity when its first significant digit stands at or above
// the units place, zero below it. `text` is a valid decimal number.
double out_of_range_value(std::string_view text) {
    std::size_t e = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, e);
    // Decimal exponent of the first non-zero digit, before the exponent part.
    long long place = 0;
    std::size_t point = mantissa.find('.');
    std::size_t int_len = point == std::string_view::npos ? mantissa.size() : point;
    bool found = false;
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        char c = mantissa[i];
        if (c == '.' || c == '0') continue;
        // Place of the first non-zero digit: in "123.4" the '1' at i = 0 with int_len 3 gives 2;
        // in "0.001" the '1' at i = 4 with int_len 1 gives -3, since the point is counted in i.
        place = i < int_len ? static_cast<long long>(int_len - i - 1)
                            : -static_cast<long long>(i - int_len);
        found = true;
        break;
    }
    if (!found) return 0.0;
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        bool negative = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        for (char c : digits) {
            exponent = exponent * 10 + (c - '0');
            if (exponent > 1000000) break;  // far beyond any f64; saturate
        }
        if (negative) exponent = -exponent;
    }
    // The sign of place + exponent decides: "1e400" has 0 + 400, so infinity; "0.001e-320" has -3
    // - 320 = -323, so zero. The caller applies the sign.
    return place + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

std::optional<double> parse_lenient_f64_text(std::string_view text) {
    std::string_view t = trim_white_space(text);
    bool negative = false;
    // The sign is taken off first so that it applies to infinity and to out-of-range values alike,
    // and the scanner and from_chars see only an unsigned number.
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    double value;
    if (equals_ignoring_ascii_case(t, "inf") || equals_ignoring_ascii_case(t, "infinity")) {
        value = std::numeric_limits<double>::infinity();
    } else if (equals_ignoring_ascii_case(t, "nan")) {
        // NaN returns before the sign is applied, so "-nan" gives the same quiet NaN as "nan".
        return std::numeric_limits<double>::quiet_NaN();
    } else {
        // digits [. digits] with at least one digit, then [eE [sign] digits].
        std::size_t i = 0, digits = 0;
        while (i < t.size() && is_digit(t[i])) ++i, ++digits;
        if (i < t.size() && t[i] == '.') {
            ++i;
            while (i < t.size() && is_digit(t[i])) ++i, ++digits;
        }
        if (digits == 0) return std::nullopt;
        if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
            ++i;
            if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
            std::size_t exp_digits = 0;
            while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
            // An exponent mark with no digits after it, as in "1e" or "1e+", is no number.
            if (exp_digits == 0) return std::nullopt;
        }
        // Trailing text fails here, so only this grammar, covering the whole trimmed text, ever
        // reaches from_chars.
        if (i != t.size()) return std::nullopt;
        auto res =
            std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
        // An out-of-range report is not a failure: the magnitude is taken from the digits instead,
        // so "1e400" becomes infinity.
        if (res.ec == std::errc::result_out_of_range)
            value = out_of_range_value(t);
        else if (res.ec != std::errc() || res.ptr != t.data() + t.size())
            return std::nullopt;
    }
    return negative ? -value : value;
}

JsonError invalid_number_error(JsonNode node, std::string_view text) {
    return node.error("invalid number \"" + std::string(text) + "\"");
}

Result<double, JsonError> read_lenient_f64(JsonNode node) {
    const JsonValue& v = node.value();
    if (v.is_number()) return v.get<double>();
    if (v.is_null()) return std::numeric_limits<double>::quiet_NaN();
    if (v.is_string()) {
        const std::string& text = v.get_ref<const std::string&>();
        if (auto parsed = parse_lenient_f64_text(text)) return *parsed;
        return Err{invalid_number_error(node, text)};
    }
    return Err{node.error("the value " + describe_json_value(v) +
                          " matches none of the accepted forms (number, null, string)")};
}

// ---- Lap records ---------------------------------------------------------------

namespace {

// Adapts read_lenient_f64 to the field-table shape, which writes into the member and returns only
// success or the error; on failure `out` keeps its value.
Result<void, JsonError> read_lenient_into(JsonNode node, double& out) {
    auto r = read_lenient_f64(node);
    if (!r) return Err{std::move(r).error()};
    out = *r;
    return Ok{};
}

// Order fixes the array form: a two-element array is read as off_track, then incidents.
const std::array<JsonField<LapFlags>, 2> k_lap_flags_fields{{
    json_field<&LapFlags::off_track>("off_track"),
    json_field<&LapFlags::incidents>("incidents"),
}};

// The order is the writing order, the array-form order and the position lap_record_field returns;
// only the start and end times use the lenient f64 rules.
const std::array<JsonField<LapRecord>, 10> k_lap_record_fields{{
    json_field<&LapRecord::number>("number"),
    json_field<&LapRecord::occurrence>("occurrence"),
    json_field<&LapRecord::kind>("kind"),
    json_field<&LapRecord::first_sample>("first_sample"),
    json_field<&LapRecord::last_sample>("last_sample"),
    json_field_with<&LapRecord::start_time_s, &read_lenient_into, &write_lenient_f64>(
        "start_time_s"),
    json_field_with<&LapRecord::end_time_s, &read_lenient_into, &write_lenient_f64>("end_time_s"),
    json_field<&LapRecord::interpolated_time_s>("interpolated_time_s"),
    json_field<&LapRecord::last_lap_time_s>("last_lap_time_s"),
    json_field<&LapRecord::flags>("flags"),
}};

// The variants a kind may be read as; a kind not listed here could be written but not read back.
constexpr LapKind k_lap_kinds[] = {LapKind::Full, LapKind::OutLap, LapKind::Incomplete};

}  // namespace

Result<void, JsonError> read_json_value(JsonNode node, LapKind& out) {
    const JsonValue& v = node.value();
    if (!v.is_string()) return Err{invalid_type_error(node, "enum LapKind")};
    const std::string& text = v.get_ref<const std::string&>();
    for (LapKind kind : k_lap_kinds) {
        // An exact, case-sensitive comparison with the written name, so "full" fails with the
        // unknown-variant error.
        if (text == lap_kind_name(kind)) {
            out = kind;
            return Ok{};
        }
    }
    return Err{node.error("unknown variant `" + text +
                          "`, expected one of `Full`, `OutLap`, `Incomplete`")};
}

Result<void, JsonError> read_json_value(JsonNode node, LapFlags& out) {
    return read_record_into(node, "LapFlags", k_lap_flags_fields, out);
}

Result<void, JsonError> read_json_value(JsonNode node, LapRecord& out) {
    return read_record_into(node, "LapRecord", k_lap_record_fields, out);
}

void write_json_value(JsonWriter& w, LapKind kind) { w.string_value(lap_kind_name(kind)); }
void write_json_value(JsonWriter& w, const LapFlags& flags) {
    write_record(w, k_lap_flags_fields, flags);
}
void write_json_value(JsonWriter& w, const LapRecord& lap) {
    write_record(w, k_lap_record_fields, lap);
}

void write_kind_field_json(JsonWriter& w, LapKind kind) {
    w.key("kind");
    write_json_value(w, kind);
}

void write_flags_field_json(JsonWriter& w, const LapFlags& flags) {
    w.key("flags");
    write_json_value(w, flags);
}

void write_lap_record_json(JsonWriter& w, const LapRecord& lap) { write_json_value(w, lap); }

void write_lap_record_members(JsonWriter& w, const LapRecord& lap) {
    write_record_members(w, k_lap_record_fields, lap);
}

Result<LapRecord, JsonError> parse_lap_record(JsonNode node) {
    return read_record(node, "LapRecord", k_lap_record_fields);
}

Result<LapRecord, JsonError> parse_lap_record_flattened(JsonNode object) {
    // Object form only, because the record's keys share the object with the entry's own keys,
    // which the record rules skip as unknown.
    return read_record(object, "LapRecord", k_lap_record_fields, RecordForms::ObjectOnly);
}

Result<LapKind, JsonError> parse_lap_kind(JsonNode node) {
    LapKind kind{};
    auto r = read_json_value(node, kind);
    if (!r) return Err{std::move(r).error()};
    return kind;
}

Result<LapFlags, JsonError> parse_lap_flags(JsonNode node) {
    return read_record(node, "LapFlags", k_lap_flags_fields);
}

std::size_t lap_record_field(std::string_view key) {
    for (std::size_t i = 0; i < k_lap_record_fields.size(); ++i)
        if (k_lap_record_fields[i].key == key) return i;
    return k_lap_record_fields.size();
}

}  // namespace qel
