// A thin adapter over the YAML parser (yaml-cpp) for the session reader.
//
// The parser delivers each document as a tree of nodes but does not type its
// scalars, and several of its lookups throw (a missing key through the
// non-const subscript inserts, a subscript of a scalar throws, any use of a
// failed lookup throws). The adapter gives instead a `YamlValue` of one of
// these kinds:
//
//   Integer   a plain scalar in a YAML 1.2 core-schema integer form that fits
//             in i64 (decimal "[-+]?[0-9]+", "0o" octal, "0x" hex)
//   Real      a plain scalar in a core-schema float form (also a decimal
//             integer beyond i64), held as the text written in the document
//   Boolean   true / True / TRUE / false / False / FALSE (plain)
//   String    every other scalar; quoted and block scalars always
//   Sequence, Mapping
//   Absent    null, "~", an empty value, an alias, and the result of a
//             failed lookup
//
// A lookup by key compares the key with the scalar keys of a mapping exactly
// and takes the first match; a lookup in anything that is not a mapping, or
// of a key the mapping lacks, gives Absent, so lookups chain without error.
// Nothing in this adapter throws: it never subscripts a node, it only walks
// nodes with their iterators.
//
// `load_yaml_documents` is the one place that runs the parser; it catches the
// parser's exceptions and returns its error description with the position.
// It builds the documents one at a time from the parser's events, and a
// document that starts where the one before it started is an error
// ("unexpected token"): the parser meets a "," at document level that way,
// without consuming it, and would otherwise yield empty documents forever.
#pragma once

#include <yaml-cpp/node/impl.h>
#include <yaml-cpp/node/iterator.h>
#include <yaml-cpp/node/node.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"

namespace qel {

enum class YamlKind { Absent, Integer, Real, String, Boolean, Sequence, Mapping };

class YamlItems;

class YamlValue {
public:
    YamlValue() = default;  // Absent

    // Classifies one parsed node.
    static YamlValue of(const YAML::Node& node);
    // Scalar values built directly (the parser-free forms for tests).
    static YamlValue integer(std::int64_t value);
    static YamlValue real(std::string text);
    static YamlValue string(std::string text);
    static YamlValue boolean(bool value);

    YamlKind kind() const { return kind_; }
    std::int64_t integer_value() const { return integer_; }
    bool boolean_value() const { return boolean_; }
    // The text of a Real or String value, as the parser keeps it.
    const std::string& text() const { return text_; }

    // The value of `key` in a mapping; Absent otherwise.
    YamlValue get(std::string_view key) const;
    // The items of a sequence in order; no items for any other kind.
    YamlItems items() const;

private:
    YamlKind kind_ = YamlKind::Absent;
    std::int64_t integer_ = 0;
    bool boolean_ = false;
    std::string text_;
    YAML::Node node_;  // kept for Sequence and Mapping
};

// A cursor over the items of a sequence.
class YamlItems {
public:
    YamlItems() = default;
    YamlItems(YAML::const_iterator begin, YAML::const_iterator end) : it_(begin), end_(end) {}

    // The next item, none when the items are used up.
    std::optional<YamlValue> next();

private:
    YAML::const_iterator it_;
    YAML::const_iterator end_;
};

// The parser's error: its description and its position (byte offset from 0,
// line and column from 0), or no position when the parser gave none.
struct YamlLoadError {
    std::string description;
    bool has_position = false;
    std::int64_t offset = 0;
    std::int64_t line = 0;
    std::int64_t column = 0;
};

// Every document of the text, in order (none for an empty text or one that
// holds only comments). The text is read in place, not copied.
Result<std::vector<YAML::Node>, YamlLoadError> load_yaml_documents(std::string_view text);

}  // namespace qel
