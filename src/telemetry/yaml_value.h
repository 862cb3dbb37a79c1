// A thin adapter over the YAML parser (libyaml's event parser) for the
// session reader.
//
// `load_yaml_document` runs the parser over the whole text. It builds a node
// tree for the first document only and runs through the events of the other
// documents without building anything, so that an error anywhere in the text
// still fails the load. It never throws and never recurses: the tree is built
// with an explicit stack of open collections, and time and memory grow
// linearly with the text.
//
// The tree is one array of 32-bit words in document order (a collection is
// followed by its contents), plus one buffer for the texts of the scalars:
//
//   scalar       its kind and either its text's place in the buffer or, for
//                up to 3 bytes, the text itself
//   sequence,    two words: its kind, then the index one past its contents,
//   mapping      so the next sibling of any node is found without a walk; a
//                mapping holds its keys and values alternately
//   alias        its kind only (an alias counts as absent)
//
// So a wide list of small scalars costs about 4 bytes an item beyond the
// parser's own work (the text itself may hold an item in 2 bytes).
//
// The scalars are not typed while building. `YamlValue` types them when they
// are looked at, and gives one of these kinds:
//
//   Integer   a plain scalar in a YAML 1.2 core-schema integer form that fits
//             in i64 (decimal "[-+]?[0-9]+", "0o" octal, "0x" hex)
//   Real      a plain scalar in a core-schema float form (also a decimal
//             integer beyond i64), held as the text written in the document
//   Boolean   true / True / TRUE / false / False / FALSE (plain)
//   String    every other scalar; quoted and block scalars always, and any
//             scalar tagged "!" or !!str
//   Sequence, Mapping
//   Absent    null, "~", an empty value, an alias, and the result of a
//             failed lookup
//
// A lookup by key compares the key with the scalar keys of a mapping exactly
// and takes the first match (a forward scan: a repeated key costs nothing
// while building); a lookup in anything that is not a mapping, or of a key
// the mapping lacks, gives Absent, so lookups chain without error.
//
// An alias to an anchor that its document has not defined is an error, as
// YAML has it; aliases are otherwise not followed.
//
// libyaml refuses the C1 control characters (U+0080..U+009F) that a Latin-1
// text may hold, so the parser reads the text through a one-to-one escape of
// them to private-use characters, and scalars and error positions are mapped
// back to the original text (yaml_value.cpp describes the escape).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/result.h"

namespace qel {

enum class YamlKind { Absent, Integer, Real, String, Boolean, Sequence, Mapping };

class YamlItems;
struct YamlTree;

class YamlValue {
public:
    YamlValue() = default;  // Absent

    // Scalar values built directly (the parser-free forms for tests).
    static YamlValue integer(std::int64_t value);
    static YamlValue real(std::string text);
    static YamlValue string(std::string text);
    static YamlValue boolean(bool value);

    YamlKind kind() const { return kind_; }
    std::int64_t integer_value() const { return integer_; }
    bool boolean_value() const { return boolean_; }
    // The text of a Real or String value, as the parser gives it.
    const std::string& text() const { return text_; }

    // The value of `key` in a mapping; Absent otherwise.
    YamlValue get(std::string_view key) const;
    // The items of a sequence in order; no items for any other kind.
    YamlItems items() const;

private:
    friend class YamlDocument;
    friend class YamlItems;
    // The value of one node of a tree.
    static YamlValue of(const YamlTree& tree, std::uint32_t node);

    YamlKind kind_ = YamlKind::Absent;
    std::int64_t integer_ = 0;
    bool boolean_ = false;
    std::string text_;
    const YamlTree* tree_ = nullptr;  // set for Sequence and Mapping
    std::uint32_t node_ = 0;
};

// A cursor over the items of a sequence.
class YamlItems {
public:
    YamlItems() = default;

    // The next item, none when the items are used up.
    std::optional<YamlValue> next();

private:
    friend class YamlValue;
    YamlItems(const YamlTree* tree, std::uint32_t begin, std::uint32_t end)
        : tree_(tree), next_(begin), end_(end) {}

    const YamlTree* tree_ = nullptr;
    std::uint32_t next_ = 0;
    std::uint32_t end_ = 0;
};

// The node tree of one document. Values taken from it refer to it: it must
// outlive them (moving the document keeps them valid).
class YamlDocument {
public:
    explicit YamlDocument(std::unique_ptr<YamlTree> tree);
    YamlDocument(YamlDocument&&) noexcept;
    YamlDocument& operator=(YamlDocument&&) noexcept;
    ~YamlDocument();

    YamlValue root() const;

private:
    std::unique_ptr<YamlTree> tree_;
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

// The first document of the text; none for a text without a document (an
// empty text, or one that holds only comments). Every later document is
// parsed and checked but not kept. The text is read in place, not copied.
Result<std::optional<YamlDocument>, YamlLoadError> load_yaml_document(std::string_view text);

}  // namespace qel
