#include "telemetry/yaml_value.h"

#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qel {

namespace {

// The kind of a word of the tree, in its low three bits.
enum WordKind : std::uint32_t {
    k_alias = 0,
    k_plain = 1,  // a scalar whose text is in the buffer
    k_text = 2,
    k_sequence = 3,  // the next word is the end of its contents
    k_mapping = 4,
    k_plain_inline = 5,  // a scalar of up to 3 bytes held in the word
    k_text_inline = 6,
};

constexpr std::uint32_t k_kind_mask = 7;
constexpr unsigned k_inline_max = 3;
// Buffer offsets are kept above the kind bits.
constexpr std::size_t k_max_offset = (std::size_t{1} << 29) - 1;

std::uint32_t kind_of(std::uint32_t word) { return word & k_kind_mask; }
bool is_collection(std::uint32_t word) {
    return kind_of(word) == k_sequence || kind_of(word) == k_mapping;
}
bool is_plain(std::uint32_t word) {
    return kind_of(word) == k_plain || kind_of(word) == k_plain_inline;
}
bool is_scalar(std::uint32_t word) { return kind_of(word) != k_alias && !is_collection(word); }

}  // namespace

// The words of a tree in chunks of a fixed size, so that growing never
// copies them and the memory held stays within one chunk of what is used.
class YamlWords {
public:
    std::uint32_t size() const { return size_; }
    std::uint32_t operator[](std::uint32_t i) const { return chunks_[i >> k_shift][i & k_mask]; }
    void set(std::uint32_t i, std::uint32_t word) { chunks_[i >> k_shift][i & k_mask] = word; }
    void push_back(std::uint32_t word) {
        if (free_ == 0) {
            chunks_.push_back(
                std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t{1} << k_shift));
            next_ = chunks_.back().get();
            free_ = std::size_t{1} << k_shift;
        }
        *next_++ = word;
        --free_;
        ++size_;
    }

private:
    static constexpr unsigned k_shift = 12;
    static constexpr std::uint32_t k_mask = (std::uint32_t{1} << k_shift) - 1;
    std::vector<std::unique_ptr<std::uint32_t[]>> chunks_;
    std::uint32_t* next_ = nullptr;
    std::size_t free_ = 0;
    std::uint32_t size_ = 0;
};

// A document as 32-bit words in document order:
//   scalar      kind, then the buffer offset of its length (a base-128
//               varint) and text; or, up to 3 bytes, its length (bits 3-4)
//               and its bytes (bits 8-31, first byte lowest) in the word
//   alias       kind only
//   sequence,   kind, then one word: the index one past its contents
//   mapping     (a mapping holds its keys and values alternately)
struct YamlTree {
    YamlWords words;
    std::string text;  // the texts of the scalars not held in their words

    // The text of scalar `i`; `inline_bytes` holds it when it is held in
    // the word.
    std::string_view scalar(std::uint32_t i, char (&inline_bytes)[k_inline_max]) const {
        const std::uint32_t w = words[i];
        if (kind_of(w) == k_plain_inline || kind_of(w) == k_text_inline) {
            const std::size_t length = (w >> 3) & 3;
            for (std::size_t b = 0; b < length; ++b) {
                inline_bytes[b] = static_cast<char>((w >> (8 + 8 * b)) & 0xFF);
            }
            return std::string_view(inline_bytes, length);
        }
        std::size_t pos = w >> 3;
        std::size_t length = 0;
        for (unsigned shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(text[pos++]);
            length |= std::size_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0) break;
        }
        return std::string_view(text).substr(pos, length);
    }
    // The word after `i` and everything inside it.
    std::uint32_t next(std::uint32_t i) const {
        return is_collection(words[i]) ? words[i + 1] : i + 1;
    }
};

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
YamlValue resolve_plain(std::string_view s) {
    if (is_core_null(s)) return YamlValue();
    if (s == "true" || s == "True" || s == "TRUE") return YamlValue::boolean(true);
    if (s == "false" || s == "False" || s == "FALSE") return YamlValue::boolean(false);
    if (std::optional<std::int64_t> i = core_integer(s)) return YamlValue::integer(*i);
    if (is_core_float(s) || is_core_special_float(s)) return YamlValue::real(std::string(s));
    return YamlValue::string(std::string(s));
}

// --- building the tree from the parser's events ------------------------------

// The tree of the first document, built event by event. A collection's
// words are written when it opens and get the end of its contents when it
// closes; the stack holds the open collections only.
class TreeBuilder {
public:
    explicit TreeBuilder(std::size_t text_size) : tree_(std::make_unique<YamlTree>()) {
        // Scalars with their lengths are hardly ever longer than their
        // source; reserved pages that stay unused cost no memory.
        tree_->text.reserve(text_size + 16);
    }

    std::unique_ptr<YamlTree> take() { return std::move(tree_); }

    // False when the tree would outgrow its 32-bit words (a text of
    // hundreds of MiB; the session reader never passes one).
    bool scalar(const yaml_event_t& e) {
        const auto& s = e.data.scalar;
        const bool plain = is_plain_scalar(e);
        if (s.length <= k_inline_max) {
            std::uint32_t w = (plain ? k_plain_inline : k_text_inline) |
                              static_cast<std::uint32_t>(s.length << 3);
            for (std::size_t b = 0; b < s.length; ++b)
                w |= std::uint32_t{s.value[b]} << (8 + 8 * b);
            return push(w);
        }
        std::string& text = tree_->text;
        const std::size_t offset = text.size();
        if (offset + s.length + 10 > k_max_offset) return false;
        for (std::size_t rest = s.length;; rest >>= 7) {
            const auto low = static_cast<char>(rest & 0x7F);
            if (rest < 0x80) {
                text.push_back(low);
                break;
            }
            text.push_back(static_cast<char>(low | 0x80));
        }
        text.append(reinterpret_cast<const char*>(s.value), s.length);
        return push((plain ? k_plain : k_text) | static_cast<std::uint32_t>(offset << 3));
    }
    bool alias() { return push(k_alias); }
    bool open(WordKind kind) {
        open_.push_back(tree_->words.size());
        return push(kind) && push(0);
    }
    void close() {
        tree_->words.set(open_.back() + 1, tree_->words.size());
        open_.pop_back();
    }

private:
    static constexpr std::uint32_t k_max_words = std::numeric_limits<std::uint32_t>::max() - 2;

    // A plain scalar is typed when it is looked at; a quoted or block scalar,
    // and one tagged "!" or !!str, is a string. Any other tag leaves the
    // scalar to be typed by its text.
    static bool is_plain_scalar(const yaml_event_t& e) {
        const auto& s = e.data.scalar;
        if (s.tag != nullptr) {
            const std::string_view tag(reinterpret_cast<const char*>(s.tag));
            return tag != "!" && tag != "tag:yaml.org,2002:str";
        }
        return s.style == YAML_PLAIN_SCALAR_STYLE;
    }

    bool push(std::uint32_t word) {
        if (tree_->words.size() >= k_max_words) return false;
        tree_->words.push_back(word);
        return true;
    }

    std::unique_ptr<YamlTree> tree_;
    std::vector<std::uint32_t> open_;
};

// The parser over a text, read in place; deleted on every path.
class EventParser {
public:
    explicit EventParser(std::string_view text) {
        ready_ = yaml_parser_initialize(&parser_) != 0;
        if (ready_) {
            yaml_parser_set_input_string(
                &parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        }
    }
    ~EventParser() {
        if (ready_) yaml_parser_delete(&parser_);
    }
    EventParser(const EventParser&) = delete;
    EventParser& operator=(const EventParser&) = delete;

    bool ready() const { return ready_; }
    yaml_parser_t& get() { return parser_; }

private:
    yaml_parser_t parser_{};
    bool ready_ = false;
};

// One event; freed when it goes out of scope.
struct Event {
    yaml_event_t e{};
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { yaml_event_delete(&e); }
};

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte offset of the character with index `index`. The parser counts
// characters from after a byte order mark.
std::size_t byte_offset_of_character(std::string_view text, std::size_t index) {
    std::size_t pos = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (std::size_t seen = 0; pos < text.size(); ++pos) {
        if (is_continuation(text[pos])) continue;
        if (seen++ == index) return pos;
    }
    return text.size();
}

YamlLoadError error_at_mark(std::string description, std::string_view text, yaml_mark_t mark) {
    return YamlLoadError{std::move(description), true,
                         static_cast<std::int64_t>(byte_offset_of_character(text, mark.index)),
                         static_cast<std::int64_t>(mark.line),
                         static_cast<std::int64_t>(mark.column)};
}

// A reader error (bad encoding, a control character) has a byte offset and
// no line or column; they are counted here in characters like the parser's.
YamlLoadError error_at_byte(std::string description, std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::int64_t line = 0;
    std::int64_t column = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else if (!is_continuation(text[i])) {
            ++column;
        }
    }
    return YamlLoadError{std::move(description), true, static_cast<std::int64_t>(offset), line,
                         column};
}

// The parser's problem, followed by the context it was found in where the
// parser names one ("found unexpected end of stream while scanning a quoted
// scalar").
YamlLoadError parser_error(const yaml_parser_t& p, std::string_view text) {
    std::string description = p.problem != nullptr ? p.problem : "out of memory";
    if (p.context != nullptr) description += std::string(" ") + p.context;
    switch (p.error) {
        case YAML_READER_ERROR:
            return error_at_byte(std::move(description), text, p.problem_offset);
        case YAML_SCANNER_ERROR:
        case YAML_PARSER_ERROR: return error_at_mark(std::move(description), text, p.problem_mark);
        default: return YamlLoadError{std::move(description)};
    }
}

const char* anchor_of(const yaml_event_t& e) {
    const yaml_char_t* anchor = nullptr;
    switch (e.type) {
        case YAML_SCALAR_EVENT: anchor = e.data.scalar.anchor; break;
        case YAML_SEQUENCE_START_EVENT: anchor = e.data.sequence_start.anchor; break;
        case YAML_MAPPING_START_EVENT: anchor = e.data.mapping_start.anchor; break;
        default: break;
    }
    return reinterpret_cast<const char*>(anchor);
}

}  // namespace

// --- values ------------------------------------------------------------------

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

YamlValue YamlValue::of(const YamlTree& tree, std::uint32_t node) {
    const std::uint32_t w = tree.words[node];
    if (is_collection(w)) {
        YamlValue v;
        v.kind_ = kind_of(w) == k_mapping ? YamlKind::Mapping : YamlKind::Sequence;
        v.tree_ = &tree;
        v.node_ = node;
        return v;
    }
    if (!is_scalar(w)) return YamlValue();
    char bytes[k_inline_max];
    const std::string_view text = tree.scalar(node, bytes);
    return is_plain(w) ? resolve_plain(text) : string(std::string(text));
}

YamlValue YamlValue::get(std::string_view key) const {
    if (kind_ != YamlKind::Mapping) return YamlValue();
    const YamlTree& tree = *tree_;
    const std::uint32_t end = tree.words[node_ + 1];
    char bytes[k_inline_max];
    for (std::uint32_t k = node_ + 2; k < end;) {
        const std::uint32_t v = tree.next(k);
        const std::uint32_t w = tree.words[k];
        if (is_scalar(w)) {
            const std::string_view text = tree.scalar(k, bytes);
            // A plain null ("~", "null", empty) is no scalar key.
            if (text == key && !(is_plain(w) && is_core_null(text))) return of(tree, v);
        }
        k = tree.next(v);
    }
    return YamlValue();
}

YamlItems YamlValue::items() const {
    if (kind_ != YamlKind::Sequence) return YamlItems();
    return YamlItems(tree_, node_ + 2, tree_->words[node_ + 1]);
}

std::optional<YamlValue> YamlItems::next() {
    if (next_ >= end_) return std::nullopt;
    YamlValue v = YamlValue::of(*tree_, next_);
    next_ = tree_->next(next_);
    return v;
}

YamlDocument::YamlDocument(std::unique_ptr<YamlTree> tree) : tree_(std::move(tree)) {}
YamlDocument::YamlDocument(YamlDocument&&) noexcept = default;
YamlDocument& YamlDocument::operator=(YamlDocument&&) noexcept = default;
YamlDocument::~YamlDocument() = default;

YamlValue YamlDocument::root() const {
    if (!tree_ || tree_->words.size() == 0) return YamlValue();
    return YamlValue::of(*tree_, 0);
}

// --- loading -------------------------------------------------------------------

Result<std::optional<YamlDocument>, YamlLoadError> load_yaml_document(std::string_view text) {
    EventParser parser(text);
    if (!parser.ready()) return Err{YamlLoadError{"out of memory"}};
    TreeBuilder builder(text.size());
    std::unordered_set<std::string> anchors;  // of the current document
    int documents = 0;
    for (;;) {
        Event event;
        if (yaml_parser_parse(&parser.get(), &event.e) == 0) {
            return Err{parser_error(parser.get(), text)};
        }
        const yaml_event_t& e = event.e;
        const bool building = documents == 1;
        bool fits = true;
        if (const char* anchor = anchor_of(e)) anchors.insert(anchor);
        switch (e.type) {
            case YAML_STREAM_END_EVENT:
                if (documents == 0) return std::optional<YamlDocument>();
                return std::optional<YamlDocument>(YamlDocument(builder.take()));
            case YAML_DOCUMENT_START_EVENT:
                ++documents;
                anchors.clear();
                break;
            case YAML_ALIAS_EVENT:
                if (!anchors.contains(reinterpret_cast<const char*>(e.data.alias.anchor))) {
                    return Err{error_at_mark("found undefined alias", text, e.start_mark)};
                }
                if (building) fits = builder.alias();
                break;
            case YAML_SCALAR_EVENT:
                if (building) fits = builder.scalar(e);
                break;
            case YAML_SEQUENCE_START_EVENT:
                if (building) fits = builder.open(k_sequence);
                break;
            case YAML_MAPPING_START_EVENT:
                if (building) fits = builder.open(k_mapping);
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                if (building) builder.close();
                break;
            default: break;
        }
        if (!fits) return Err{YamlLoadError{"the document is too large"}};
    }
}

}  // namespace qel
