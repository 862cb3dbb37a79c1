// The JSON reader: text -> a value tree (nlohmann::ordered_json, members in
// the order of the text) plus, for every value, the place in the text where
// it ended, so that errors found while reading records from the tree still
// name a line and column.
//
// `parse_json` is stricter than nlohmann's own parse:
// - exactly one value, with only blanks, tabs, line feeds and carriage
//   returns around it, up to the end of the text; a byte-order mark is not
//   blank space and is an error, and so is a zero byte after the value
//   ("trailing characters"), which nlohmann's lexer would take for the end;
// - a key that stands twice in one object is an error naming the key
//   (nlohmann would silently keep one of the values);
// - containers nest at most `k_json_max_depth` levels;
// - numbers whose magnitude overflows an f64 are an error.
// Under `JsonRules::Map` (settings.json, which is read as a map of values,
// not as records) the later of two equal keys counts instead, and a number
// beyond the f64 range reads as an infinity of its sign. The document keeps
// the own text of every number an f64 cannot hold (`number_texts`), so that a
// writer of the file can put the very number back: one beyond the f64 range,
// and one too small for it (a digit other than 0 in its significand, yet it
// reads as a zero of its sign, as 2.5e-999 does; 0e-999 and 0.000 are zeros
// and are not kept). The texts stand in a tree shaped like the value tree,
// holding only the members and elements that have a kept text below them:
// each key is stored once however many numbers stand below it, and a member
// replaced by a later one of the same key drops its own node and nothing
// else, so keeping the texts costs time and memory in proportion to the text.
// The tree is built through nlohmann's SAX interface by a builder of our own,
// which does these checks while the text is read; nothing nlohmann throws
// escapes (it becomes a JsonError), and neither does a failed allocation
// (a JsonError flagged `out_of_memory`, which callers report as a read
// failure, not as a broken text).
//
// Letting go of a tree. nlohmann's destructor of an array or object first
// moves the children to a vector of its own, as long as the widest container;
// when memory has run out that allocation fails inside a destructor and ends
// the process, and so does its assignment, which lets go of the old value the
// same way. `release_json_tree` takes a tree apart without allocating.
// `JsonTree` owns a tree and lets go of it that way whenever it goes (its
// destructor, a move into it); it moves and is never copied behind one's
// back. Whatever holds a tree while memory may run out holds a `JsonTree`:
// the document's root, the parser's members of open objects (the earlier
// value of a repeated key is let go as soon as the later key is read), the
// values read from settings.json, so that a parse, or any work on what it
// read, that runs out of memory ends in its error. `copy_json_tree` copies a
// tree so that a copy cut short goes the same way.
//
// Record reading. Every record of the program is described once by a table
// of `JsonField`s (key, required, reader, writer) in key order. `read_record`
// applies the common record rules to a node:
// - an object: keys in any order, matched byte for byte; keys the record does
//   not know are skipped with their values; afterwards the required keys are
//   gone through in table order and the first one not read is "missing field";
//   an absent optional key leaves none;
// - an array (unless the record is object-only): one element per key in table
//   order, optional keys included; fewer elements is "invalid length", more
//   is an error too;
// - anything else is "invalid type" naming the record.
// Values are read by their type: integers must be JSON integers within the
// type's range (60.0 or 6e1 is refused), an f64 takes any number, a text a
// string, a list an array, an optional value null (none) or its type.
// `write_record` writes all keys in table order through the same table.
//
// Error texts are English only and follow one pattern: "missing field `x`",
// "duplicate field `x`", "invalid type: string \"a\", expected i32",
// "invalid value: integer `-1`, expected u64", "invalid length 2, expected
// struct SessionEntry with 3 elements", each shown with " at line L column C".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/bilingual.h"
#include "model/json_writer.h"
#include "model/result.h"

namespace qel {

using JsonValue = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that `parse_json` accepts.
inline constexpr std::size_t k_json_max_depth = 128;

// An error of the JSON reader: its message and the place where reading
// stopped (line from 1; column = bytes read on that line).
struct JsonError {
    std::string message;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    // Memory for the tree could not be had; the text may be fine.
    bool out_of_memory = false;

    // "<message> at line L column C"; the same text in both languages.
    std::string display() const;
    std::string text_in(Language lang) const;
    Bilingual texts() const;

    bool operator==(const JsonError&) const = default;
};

class JsonNode;
struct JsonChildren;

// How `parse_json` takes repeated keys and numbers beyond the f64 range.
enum class JsonRules : std::uint8_t {
    Records,  // both are errors (the program's records)
    Map,      // the later key counts; such a number is an infinity (settings.json)
};

// The own texts of the numbers an f64 cannot hold within one value of a
// document, shaped like the value: the value's own text when it is such a
// number, and one node per member (by key) or element (by index) that holds
// any such number.
class JsonNumberTexts {
public:
    using Members = std::map<std::string, JsonNumberTexts, std::less<>>;
    using Elements = std::map<std::size_t, JsonNumberTexts>;

    // The value's own text; empty when the value is not such a number.
    const std::string& text() const { return text_; }
    // The texts within the member `key` or the element `index`; nullptr
    // when it holds none.
    const JsonNumberTexts* member(std::string_view key) const;
    const JsonNumberTexts* element(std::size_t index) const;
    // The same, moved out of this node (empty when there are none).
    JsonNumberTexts take_member(std::string_view key);
    JsonNumberTexts take_element(std::size_t index);
    const Members& members() const { return members_; }
    const Elements& elements() const { return elements_; }

    bool operator==(const JsonNumberTexts&) const = default;

private:
    friend class JsonTreeBuilder;
    std::string text_;
    Members members_;
    Elements elements_;
};

// The text to write for `value`: its own text kept in `texts` (the node of
// the value's place, or nullptr), while the value is still what such a
// number reads as (an infinity or a zero); none otherwise.
const std::string* kept_number_text(const JsonNumberTexts* texts, const JsonValue& value);

// Empties `value` without allocating: its containers are emptied from the
// innermost out (down to `k_json_max_depth` levels; `parse_json` nests no
// deeper), so that no destructor needs memory. `value` stays an empty
// container or a scalar.
void release_json_tree(JsonValue& value) noexcept;

// A copy of `value` that, when an allocation fails, lets go of what it had
// copied (by `release_json_tree`) before the failure goes on to the caller.
JsonValue copy_json_tree(const JsonValue& value);

// A value tree that is let go of without allocating (`release_json_tree`)
// when it goes or a tree is moved into it. It moves; a copy is made by
// `copy_json_tree` on purpose, never by the type.
class JsonTree {
public:
    JsonTree() = default;
    // Takes `value` over; `value` is left null.
    explicit JsonTree(JsonValue&& value) noexcept : value_(std::move(value)) {}
    JsonTree(JsonTree&& other) noexcept : value_(std::move(other.value_)) {}
    JsonTree& operator=(JsonTree&& other) noexcept {
        if (this != &other) {
            release_json_tree(value_);
            value_ = std::move(other.value_);
        }
        return *this;
    }
    JsonTree(const JsonTree&) = delete;
    JsonTree& operator=(const JsonTree&) = delete;
    ~JsonTree() { release_json_tree(value_); }

    const JsonValue& value() const { return value_; }
    // The tree, for moving values out of it (each leaves a null behind) or
    // into its null places; never assigned to as a whole (that lets go of
    // the old value by nlohmann's destructor).
    JsonValue& value_to_take() { return value_; }

    bool operator==(const JsonTree& other) const { return value_ == other.value_; }

private:
    JsonValue value_;
};

// A parsed text: the value tree and where each value ended.
class JsonDocument {
public:
    // It moves (its tree is a JsonTree) and is not copied.
    const JsonValue& value() const { return root_.value(); }
    // The tree, for moving values out of it; the nodes of the document no
    // longer fit it afterwards.
    JsonValue& value_to_take() { return root_.value_to_take(); }
    JsonNode root() const;
    // Under the map rules, the texts of the numbers an f64 cannot hold, the
    // node of the root. A member replaced by a later one of the same key
    // takes the texts kept within it along.
    const JsonNumberTexts& number_texts() const { return number_texts_; }
    // The same, for moving them out.
    JsonNumberTexts& number_texts_to_take() { return number_texts_; }

    // An error at byte offset `offset` of the text.
    JsonError error_at(std::size_t offset, std::string message) const;

private:
    friend class JsonNode;
    friend class JsonChildIterator;
    friend class JsonTreeBuilder;
    friend Result<JsonDocument, JsonError> parse_json(std::string_view text, JsonRules rules);

    struct Span {
        std::size_t end = 0;    // byte offset just past the value
        std::size_t count = 0;  // values in the subtree, the value itself included
    };

    JsonTree root_;
    JsonNumberTexts number_texts_;
    std::vector<Span> spans_;               // in document (pre-)order
    std::vector<std::size_t> line_starts_;  // byte offset of every line start
};

// Reads the whole of `text` as one JSON value (rules in the header comment).
Result<JsonDocument, JsonError> parse_json(std::string_view text,
                                           JsonRules rules = JsonRules::Records);

// One value of a document, with access to its place for error positions.
// Valid while its document lives and is unchanged.
class JsonNode {
public:
    const JsonValue& value() const { return *value_; }

    // An error placed at the end of this value.
    JsonError error(std::string message) const;

    // The members of an object or the elements of an array, in text order
    // (see JsonChild); nothing for other values.
    JsonChildren children() const;
    std::size_t child_count() const;

private:
    friend class JsonDocument;
    friend class JsonChildIterator;
    JsonNode(const JsonDocument* doc, const JsonValue* value, std::size_t index)
        : doc_(doc), value_(value), index_(index) {}

    const JsonDocument* doc_;
    const JsonValue* value_;
    std::size_t index_;  // position in the document's spans
};

// One member or element; `key` is empty for array elements.
struct JsonChild {
    std::string_view key;
    JsonNode node;
};

class JsonChildIterator {
public:
    JsonChild operator*() const;
    JsonChildIterator& operator++();
    bool operator==(const JsonChildIterator& other) const { return position_ == other.position_; }

private:
    friend class JsonNode;
    const JsonDocument* doc_ = nullptr;
    const JsonValue* container_ = nullptr;
    std::size_t position_ = 0;  // member or element number
    std::size_t index_ = 0;     // span index of that child
};

struct JsonChildren {
    JsonChildIterator first, last;
    JsonChildIterator begin() const { return first; }
    JsonChildIterator end() const { return last; }
};

// How a value is told in errors: "null", "boolean `true`", "integer `5`",
// "floating point `60.0`", "string \"a\"", "map", "sequence".
std::string describe_json_value(const JsonValue& value);

// "invalid type: <what the node holds>, expected <expected>", at the node.
JsonError invalid_type_error(JsonNode node, std::string_view expected);

// Value readers by type (see the header comment).
Result<void, JsonError> read_json_value(JsonNode node, std::int32_t& out);
Result<void, JsonError> read_json_value(JsonNode node, std::int64_t& out);
Result<void, JsonError> read_json_value(JsonNode node, std::uint32_t& out);
Result<void, JsonError> read_json_value(JsonNode node, std::uint64_t& out);
Result<void, JsonError> read_json_value(JsonNode node, double& out);
Result<void, JsonError> read_json_value(JsonNode node, bool& out);
Result<void, JsonError> read_json_value(JsonNode node, std::string& out);

template <class T>
Result<void, JsonError> read_json_value(JsonNode node, std::optional<T>& out) {
    if (node.value().is_null()) {
        out.reset();
        return Ok{};
    }
    T v{};
    auto r = read_json_value(node, v);
    if (!r) return r;
    out = std::move(v);
    return Ok{};
}

template <class T>
Result<void, JsonError> read_json_value(JsonNode node, std::vector<T>& out) {
    if (!node.value().is_array()) return Err{invalid_type_error(node, "a sequence")};
    out.clear();
    out.reserve(node.child_count());
    for (auto child : node.children()) {
        T v{};
        auto r = read_json_value(child.node, v);
        if (!r) return r;
        out.push_back(std::move(v));
    }
    return Ok{};
}

// ---- Record tables -------------------------------------------------------

template <class T>
struct JsonField {
    std::string_view key;
    bool required;
    Result<void, JsonError> (*read)(JsonNode, T&);
    void (*write)(JsonWriter&, const T&);
};

namespace json_detail {

template <class M>
struct MemberPointer;
template <class R, class V>
struct MemberPointer<V R::*> {
    using Record = R;
    using Value = V;
};

template <class V>
inline constexpr bool is_optional = false;
template <class V>
inline constexpr bool is_optional<std::optional<V>> = true;

}  // namespace json_detail

// A field read and written by the value rules of its member's type;
// required unless the member is a std::optional.
template <auto Member>
constexpr auto json_field(std::string_view key) {
    using Traits = json_detail::MemberPointer<decltype(Member)>;
    using R = typename Traits::Record;
    using V = typename Traits::Value;
    return JsonField<R>{
        key, !json_detail::is_optional<V>,
        [](JsonNode node, R& record) -> Result<void, JsonError> {
            return read_json_value(node, record.*Member);
        },
        [](JsonWriter& w, const R& record) { write_json_value(w, record.*Member); }};
}

// A field with its own value reader and writer.
template <auto Member, auto Read, auto Write>
constexpr auto json_field_with(std::string_view key, bool required = true) {
    using R = typename json_detail::MemberPointer<decltype(Member)>::Record;
    return JsonField<R>{key, required,
                        [](JsonNode node, R& record) -> Result<void, JsonError> {
                            return Read(node, record.*Member);
                        },
                        [](JsonWriter& w, const R& record) { Write(w, record.*Member); }};
}

enum class RecordForms : std::uint8_t { ObjectOrArray, ObjectOnly };

// The table-independent part of record reading; `read_record` adapts a table.
class RecordFieldSet {
public:
    virtual std::size_t size() const = 0;
    virtual std::string_view key(std::size_t i) const = 0;
    virtual bool required(std::size_t i) const = 0;
    virtual Result<void, JsonError> read(std::size_t i, JsonNode node) = 0;

protected:
    ~RecordFieldSet() = default;
};

Result<void, JsonError> read_record_fields(JsonNode node, std::string_view record_name,
                                           RecordFieldSet& fields, RecordForms forms);

// Reads `node` into `out` by the record rules; fields absent from the input
// keep the value `out` had.
template <class T, std::size_t N>
Result<void, JsonError> read_record_into(JsonNode node, std::string_view record_name,
                                         const std::array<JsonField<T>, N>& table, T& out,
                                         RecordForms forms = RecordForms::ObjectOrArray) {
    struct Adapter final : RecordFieldSet {
        const std::array<JsonField<T>, N>& table;
        T& out;
        Adapter(const std::array<JsonField<T>, N>& t, T& o) : table(t), out(o) {}
        std::size_t size() const override { return N; }
        std::string_view key(std::size_t i) const override { return table[i].key; }
        bool required(std::size_t i) const override { return table[i].required; }
        Result<void, JsonError> read(std::size_t i, JsonNode node) override {
            return table[i].read(node, out);
        }
    } adapter(table, out);
    return read_record_fields(node, record_name, adapter, forms);
}

template <class T, std::size_t N>
Result<T, JsonError> read_record(JsonNode node, std::string_view record_name,
                                 const std::array<JsonField<T>, N>& table,
                                 RecordForms forms = RecordForms::ObjectOrArray) {
    T out{};
    auto r = read_record_into(node, record_name, table, out, forms);
    if (!r) return Err{std::move(r).error()};
    return out;
}

// The members of a record, keys in table order, without the braces (for a
// record whose keys stand inside another object).
template <class T, std::size_t N>
void write_record_members(JsonWriter& w, const std::array<JsonField<T>, N>& table,
                          const T& record) {
    for (const auto& field : table) {
        w.key(field.key);
        field.write(w, record);
    }
}

// A record as an object with all its keys in table order.
template <class T, std::size_t N>
void write_record(JsonWriter& w, const std::array<JsonField<T>, N>& table, const T& record) {
    w.begin_object();
    write_record_members(w, table, record);
    w.end_object();
}

}  // namespace qel
