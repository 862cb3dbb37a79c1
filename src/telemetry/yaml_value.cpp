#include "telemetry/yaml_value.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>
// In this order: the map insertion templates need the conversions.
#include <yaml-cpp/node/impl.h>
#include <yaml-cpp/node/convert.h>
#include <yaml-cpp/node/detail/impl.h>

#include <charconv>
#include <exception>
#include <istream>
#include <streambuf>
#include <system_error>

namespace qel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_of(std::string_view s, bool (*pred)(char)) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!pred(c)) return false;
    }
    return true;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string_view without_sign(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    return s;
}

// Core schema: [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view s) {
    s = without_sign(s);
    std::size_t i = 0;
    const std::size_t n = s.size();
    if (i < n && s[i] == '.') {
        ++i;
        const std::size_t b = i;
        while (i < n && is_digit(s[i])) ++i;
        if (i == b) return false;
    } else {
        const std::size_t b = i;
        while (i < n && is_digit(s[i])) ++i;
        if (i == b) return false;
        if (i < n && s[i] == '.') {
            ++i;
            while (i < n && is_digit(s[i])) ++i;
        }
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t b = i;
        while (i < n && is_digit(s[i])) ++i;
        if (i == b) return false;
    }
    return i == n;
}

bool is_core_special_float(std::string_view s) {
    const std::string_view m = without_sign(s);
    if (m == ".inf" || m == ".Inf" || m == ".INF") return true;
    return s == ".nan" || s == ".NaN" || s == ".NAN";
}

bool is_core_null(std::string_view s) {
    return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<std::int64_t> core_integer(std::string_view s) {
    std::int64_t value = 0;
    auto read = [&](std::string_view digits, int base) -> std::optional<std::int64_t> {
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
        return value;
    };
    if (s.size() > 2 && s[0] == '0' && s[1] == 'o' && all_of(s.substr(2), is_octal)) {
        return read(s.substr(2), 8);
    }
    if (s.size() > 2 && s[0] == '0' && s[1] == 'x' && all_of(s.substr(2), is_hex)) {
        return read(s.substr(2), 16);
    }
    if (!all_of(without_sign(s), is_digit)) return std::nullopt;
    // from_chars takes a leading "-" but no "+".
    return read(s[0] == '+' ? s.substr(1) : s, 10);
}

// Types a plain scalar by the YAML 1.2 core schema.
YamlValue resolve_plain(const std::string& s) {
    if (is_core_null(s)) return YamlValue();
    if (s == "true" || s == "True" || s == "TRUE") return YamlValue::boolean(true);
    if (s == "false" || s == "False" || s == "FALSE") return YamlValue::boolean(false);
    if (std::optional<std::int64_t> i = core_integer(s)) return YamlValue::integer(*i);
    if (is_core_float(s) || is_core_special_float(s)) return YamlValue::real(s);
    return YamlValue::string(s);
}

// A read-only stream buffer over a text, so the parser reads it in place.
class ViewBuffer : public std::streambuf {
public:
    explicit ViewBuffer(std::string_view text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

// Builds the nodes of one document from the parser's events, as the parser's
// own loader does: a mapping keeps every pair in document order (a lookup
// finds the first of repeated keys), an alias becomes a null node (an alias
// counts as absent). Loading document by document this way also shows a
// parse that no longer moves on: the parser meets a token that cannot start
// a node at document level (a ",") with an empty document that does not
// consume the token, and then gives that same document again, endlessly.
//
// Node handles are rebound with reset(): assigning one Node to another
// would overwrite the content of the node it refers to.
class DocumentBuilder final : public YAML::EventHandler {
public:
    YAML::Mark start;  // where the last document started
    YAML::Node root;

    void OnDocumentStart(const YAML::Mark& mark) override {
        start = mark;
        root.reset();
        open_.clear();
    }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override { add_null(); }
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override { add_null(); }
    void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t,
                  const std::string& value) override {
        YAML::Node node(value);
        node.SetTag(tag);
        add(node);
    }
    void OnSequenceStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {
        open(YAML::NodeType::Sequence, tag);
    }
    void OnSequenceEnd() override { close(); }
    void OnMapStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {
        open(YAML::NodeType::Map, tag);
    }
    void OnMapEnd() override { close(); }

private:
    struct Open {
        YAML::Node node;
        YAML::Node key;
        bool has_key = false;
    };
    std::vector<Open> open_;

    void open(YAML::NodeType::value type, const std::string& tag) {
        open_.push_back(Open{YAML::Node(type), YAML::Node(), false});
        open_.back().node.SetTag(tag);
    }
    void add_null() { add(YAML::Node(YAML::NodeType::Null)); }
    void close() {
        const YAML::Node node = open_.back().node;
        open_.pop_back();
        add(node);
    }
    void add(const YAML::Node& node) {
        if (open_.empty()) {
            root.reset(node);
            return;
        }
        Open& top = open_.back();
        if (top.node.IsSequence()) {
            top.node.push_back(node);
        } else if (!top.has_key) {
            top.key.reset(node);
            top.has_key = true;
        } else {
            top.node.force_insert(top.key, node);
            top.has_key = false;
        }
    }
};

}  // namespace

YamlValue YamlValue::integer(std::int64_t value) {
    YamlValue v;
    v.kind_ = YamlKind::Integer;
    v.integer_ = value;
    return v;
}

YamlValue YamlValue::real(std::string text) {
    YamlValue v;
    v.kind_ = YamlKind::Real;
    v.text_ = std::move(text);
    return v;
}

YamlValue YamlValue::string(std::string text) {
    YamlValue v;
    v.kind_ = YamlKind::String;
    v.text_ = std::move(text);
    return v;
}

YamlValue YamlValue::boolean(bool value) {
    YamlValue v;
    v.kind_ = YamlKind::Boolean;
    v.boolean_ = value;
    return v;
}

YamlValue YamlValue::of(const YAML::Node& node) {
    if (!node.IsDefined()) return YamlValue();
    switch (node.Type()) {
        case YAML::NodeType::Sequence:
        case YAML::NodeType::Map: {
            YamlValue v;
            v.kind_ = node.IsMap() ? YamlKind::Mapping : YamlKind::Sequence;
            v.node_ = node;
            return v;
        }
        case YAML::NodeType::Scalar: {
            // "?" marks a plain scalar, "!" a quoted or block scalar; an
            // explicit !!str keeps the text a string too.
            const std::string& tag = node.Tag();
            if (tag == "!" || tag == "tag:yaml.org,2002:str") return string(node.Scalar());
            return resolve_plain(node.Scalar());
        }
        default: return YamlValue();
    }
}

YamlValue YamlValue::get(std::string_view key) const {
    if (kind_ != YamlKind::Mapping) return YamlValue();
    for (YAML::const_iterator it = node_.begin(); it != node_.end(); ++it) {
        // The iterator's `->` hands out a temporary; keep the pair by value.
        const YAML::detail::iterator_value entry = *it;
        if (entry.first.IsScalar() && entry.first.Scalar() == key) return of(entry.second);
    }
    return YamlValue();
}

YamlItems YamlValue::items() const {
    if (kind_ != YamlKind::Sequence) return YamlItems();
    return YamlItems(node_.begin(), node_.end());
}

std::optional<YamlValue> YamlItems::next() {
    if (it_ == end_) return std::nullopt;
    YamlValue v = YamlValue::of(*it_);
    ++it_;
    return v;
}

Result<std::vector<YAML::Node>, YamlLoadError> load_yaml_documents(std::string_view text) {
    ViewBuffer buffer(text);
    std::istream in(&buffer);
    try {
        std::vector<YAML::Node> documents;
        YAML::Parser parser(in);
        DocumentBuilder builder;
        int previous_start = -1;
        while (parser.HandleNextDocument(builder)) {
            if (builder.start.pos <= previous_start) {
                return Err{YamlLoadError{"unexpected token", true, builder.start.pos,
                                         builder.start.line, builder.start.column}};
            }
            previous_start = builder.start.pos;
            documents.push_back(builder.root);
        }
        return documents;
    } catch (const YAML::Exception& e) {
        YamlLoadError error{e.msg};
        if (!e.mark.is_null()) {
            error.has_position = true;
            error.offset = e.mark.pos;
            error.line = e.mark.line;
            error.column = e.mark.column;
        }
        return Err{std::move(error)};
    } catch (const std::exception& e) {
        return Err{YamlLoadError{e.what()}};
    }
}

}  // namespace qel
