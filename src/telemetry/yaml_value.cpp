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

// --- the escape of C1 control characters -----------------------------------
//
// libyaml refuses the C1 control characters U+0080..U+009F (all but U+0085,
// which it takes as a line break), yet a Latin-1 session text holds them
// (Windows punctuation such as 0x92). The parser therefore reads the text
// through an escape that swaps them for private-use characters, and the
// scalars are mapped back when the tree is built:
//
//   original                         parser's input
//   U+0080 + i  (i < 32)   2 bytes   U+F780 + i                    3 bytes
//   U+F780 + j  (j <= 32)  3 bytes   U+10F780 + j                  4 bytes
//   U+10F780 + j (j <= 32) 4 bytes   U+F7A0 U+F780 + j             6 bytes
//
// Every other character passes unchanged. U+F7A0 stands in the parser's
// input only as the first of a pair, so mapping back left to right is
// exact: the escape is one-to-one and a text that already holds these
// private-use characters reads back unchanged. No character grows by more
// than half, and the input is escaped piece by piece as the parser asks for
// it, so time and memory stay linear. Only the pair form adds a character,
// which the error positions take back out (see `original_place`).
//
// A double-quoted scalar that writes one of these private-use characters as
// an escape sequence ("\uF780") is the one form that maps back differently;
// the simulator writes no such sequences.

constexpr unsigned char k_pua_lead = 0xEF;  // U+F780..U+F7A0: EF 9E 80..A0
constexpr unsigned char k_pua_mid = 0x9E;
constexpr unsigned char k_pair_last = 0xA0;  // U+F7A0, the first of a pair
constexpr unsigned char k_c1_lead = 0xC2;    // U+0080..U+009F: C2 80..9F
constexpr unsigned char k_sup_lead = 0xF4;   // U+10F780..U+10F7A0: F4 8F 9E 80..A0
constexpr unsigned char k_sup_second = 0x8F;

unsigned char byte_at(std::string_view s, std::size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}

// The character at `pos` in each of the three ranges, as its index in the
// range (0..31 for C1, 0..32 for the others); -1 when it is not one.
int c1_at(std::string_view s, std::size_t pos) {
    const unsigned char last = byte_at(s, pos + 1);
    return byte_at(s, pos) == k_c1_lead && last >= 0x80 && last <= 0x9F ? last - 0x80 : -1;
}
int pua_at(std::string_view s, std::size_t pos) {
    const unsigned char last = byte_at(s, pos + 2);
    return byte_at(s, pos) == k_pua_lead && byte_at(s, pos + 1) == k_pua_mid && last >= 0x80 &&
                   last <= k_pair_last
               ? last - 0x80
               : -1;
}
int sup_at(std::string_view s, std::size_t pos) {
    const unsigned char last = byte_at(s, pos + 3);
    return byte_at(s, pos) == k_sup_lead && byte_at(s, pos + 1) == k_sup_second &&
                   byte_at(s, pos + 2) == k_pua_mid && last >= 0x80 && last <= k_pair_last
               ? last - 0x80
               : -1;
}

std::size_t put_pua(unsigned char* out, int j) {
    out[0] = k_pua_lead;
    out[1] = k_pua_mid;
    out[2] = static_cast<unsigned char>(0x80 + j);
    return 3;
}

// The escaped form of the character at `pos` into `out` (6 bytes at most),
// with the bytes it replaces in `consumed`; 0 when it passes unchanged.
std::size_t escape_at(std::string_view s, std::size_t pos, unsigned char* out,
                      std::size_t& consumed) {
    if (const int i = c1_at(s, pos); i >= 0) {
        consumed = 2;
        return put_pua(out, i);
    }
    if (const int j = pua_at(s, pos); j >= 0) {
        consumed = 3;
        out[0] = k_sup_lead;
        out[1] = k_sup_second;
        out[2] = k_pua_mid;
        out[3] = static_cast<unsigned char>(0x80 + j);
        return 4;
    }
    if (const int j = sup_at(s, pos); j >= 0) {
        consumed = 4;
        put_pua(out, k_pair_last - 0x80);
        return 3 + put_pua(out + 3, j);
    }
    return 0;
}

// True when the character at `pos` of the original text is one that the
// escape writes as two characters.
bool is_paired(std::string_view s, std::size_t pos) { return sup_at(s, pos) >= 0; }

// Walks a scalar's text as the parser gave it and hands `emit` the pieces
// of the original text in order (runs that pass unchanged, and the
// characters an escaped form stands for), so that the text can be measured
// and written without an intermediate copy.
template <class Emit>
void unescape(std::string_view text, Emit emit) {
    std::size_t run = 0;  // start of the bytes that pass unchanged
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c != k_pua_lead && c != k_sup_lead) {
            ++pos;
            continue;
        }
        unsigned char piece[4];
        std::size_t size = 0;
        std::size_t consumed = 0;
        if (const int j = pua_at(text, pos); j >= 0) {
            const int k = j == k_pair_last - 0x80 ? pua_at(text, pos + 3) : -1;
            if (k >= 0) {  // a pair: the supplementary character
                piece[0] = k_sup_lead;
                piece[1] = k_sup_second;
                piece[2] = k_pua_mid;
                piece[3] = static_cast<unsigned char>(0x80 + k);
                size = 4;
                consumed = 6;
            } else if (j < 32) {  // a C1 control character
                piece[0] = k_c1_lead;
                piece[1] = static_cast<unsigned char>(0x80 + j);
                size = 2;
                consumed = 3;
            }  // a lone U+F7A0, which the escape never writes, passes unchanged
        } else if (const int m = sup_at(text, pos); m >= 0) {
            size = put_pua(piece, m);
            consumed = 4;
        }
        if (consumed == 0) {
            ++pos;
            continue;
        }
        emit(text.substr(run, pos - run));
        emit(std::string_view(reinterpret_cast<const char*>(piece), size));
        pos += consumed;
        run = pos;
    }
    emit(text.substr(run));
}

std::size_t unescaped_size(std::string_view text) {
    std::size_t size = 0;
    unescape(text, [&](std::string_view piece) { size += piece.size(); });
    return size;
}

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
        const bool plain = is_plain_scalar(e);
        const std::string_view escaped(reinterpret_cast<const char*>(e.data.scalar.value),
                                       e.data.scalar.length);
        // The original text goes straight into its place in the tree.
        const std::size_t size = unescaped_size(escaped);
        if (size <= k_inline_max) {
            std::uint32_t w =
                (plain ? k_plain_inline : k_text_inline) | static_cast<std::uint32_t>(size << 3);
            unsigned shift = 8;
            unescape(escaped, [&](std::string_view piece) {
                for (char c : piece) {
                    w |= std::uint32_t{static_cast<unsigned char>(c)} << shift;
                    shift += 8;
                }
            });
            return push(w);
        }
        std::string& text = tree_->text;
        const std::size_t offset = text.size();
        if (offset + size + 10 > k_max_offset) return false;
        for (std::size_t rest = size;; rest >>= 7) {
            const auto low = static_cast<char>(rest & 0x7F);
            if (rest < 0x80) {
                text.push_back(low);
                break;
            }
            text.push_back(static_cast<char>(low | 0x80));
        }
        unescape(escaped, [&](std::string_view piece) { text.append(piece); });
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

// The text with its C1 control characters escaped, handed to the parser
// piece by piece as it asks (no escaped copy of the whole text is made).
class EscapedInput {
public:
    explicit EscapedInput(std::string_view text) : text_(text) {}

    // libyaml's read handler: fills up to `size` bytes; 0 at the end.
    static int read(void* data, unsigned char* buffer, std::size_t size, std::size_t* size_read) {
        *size_read = static_cast<EscapedInput*>(data)->fill(buffer, size);
        return 1;
    }

private:
    std::size_t fill(unsigned char* buffer, std::size_t size) {
        std::size_t n = 0;
        while (n < size) {
            if (pending_next_ < pending_size_) {
                buffer[n++] = pending_[pending_next_++];
                continue;
            }
            if (pos_ >= text_.size()) break;
            const auto c = static_cast<unsigned char>(text_[pos_]);
            std::size_t consumed = 0;
            if (c == k_c1_lead || c == k_pua_lead || c == k_sup_lead) {
                pending_size_ = escape_at(text_, pos_, pending_, consumed);
                pending_next_ = 0;
            }
            if (consumed == 0) {
                buffer[n++] = c;
                ++pos_;
            } else {
                pos_ += consumed;
            }
        }
        return n;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    unsigned char pending_[6] = {};
    std::size_t pending_size_ = 0;
    std::size_t pending_next_ = 0;
};

// The parser over a text, read through the escape; deleted on every path.
class EventParser {
public:
    explicit EventParser(std::string_view text) : input_(text) {
        ready_ = yaml_parser_initialize(&parser_) != 0;
        if (ready_) yaml_parser_set_input(&parser_, &EscapedInput::read, &input_);
    }
    ~EventParser() {
        if (ready_) yaml_parser_delete(&parser_);
    }
    EventParser(const EventParser&) = delete;
    EventParser& operator=(const EventParser&) = delete;

    bool ready() const { return ready_; }
    yaml_parser_t& get() { return parser_; }

private:
    EscapedInput input_;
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

// Where a mark of the parser lies in the original text: the byte offset of
// the character with the parser's index `index`, and how many characters
// the escape added before it on its line (`index` - `column` .. `index`).
// The parser counts characters from after a byte order mark.
struct OriginalPlace {
    std::size_t offset = 0;
    std::size_t added = 0;
};

OriginalPlace original_place(std::string_view text, std::size_t index, std::size_t column) {
    const std::size_t line_start = index >= column ? index - column : 0;
    OriginalPlace place;
    std::size_t pos = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (std::size_t seen = 0; pos < text.size();) {
        std::size_t end = pos + 1;
        while (end < text.size() && is_continuation(text[end])) ++end;
        const std::size_t width = is_paired(text, pos) ? 2 : 1;
        if (seen + width > index) break;
        if (width == 2 && seen >= line_start) ++place.added;
        seen += width;
        pos = end;
    }
    place.offset = std::min(pos, text.size());
    return place;
}

YamlLoadError error_at_mark(std::string description, std::string_view text, yaml_mark_t mark) {
    const OriginalPlace place = original_place(text, mark.index, mark.column);
    return YamlLoadError{std::move(description), true, static_cast<std::int64_t>(place.offset),
                         static_cast<std::int64_t>(mark.line),
                         static_cast<std::int64_t>(mark.column - place.added)};
}

// The byte offset in the original text of a byte offset in the parser's
// escaped input (within an escaped character: the character's start).
std::size_t original_offset(std::string_view text, std::size_t escaped_offset) {
    std::size_t pos = 0;
    for (std::size_t seen = 0; pos < text.size();) {
        unsigned char form[6];
        std::size_t consumed = 0;
        const std::size_t width = escape_at(text, pos, form, consumed);
        if (consumed == 0) consumed = 1;
        seen += width == 0 ? 1 : width;
        if (seen > escaped_offset) break;
        pos += consumed;
    }
    return pos;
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
            return error_at_byte(std::move(description), text,
                                 original_offset(text, p.problem_offset));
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
