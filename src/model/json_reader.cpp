#include "model/json_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>

#include "model/text.h"

namespace qel {

// ---- Errors ------------------------------------------------------------------

std::string JsonError::display() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string JsonError::text_in(Language /*lang*/) const { return display(); }

Bilingual JsonError::texts() const {
    std::string text = display();
    return Bilingual{text, text};
}

JsonError JsonDocument::error_at(std::size_t offset, std::string message) const {
    // line_starts_ begins with 0, so the search never lands before it.
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    std::size_t line = static_cast<std::size_t>(it - line_starts_.begin());
    std::size_t column = offset - *(it - 1);
    return JsonError{std::move(message), line, column};
}

JsonNode JsonDocument::root() const { return JsonNode(this, &root_.value(), 0); }

void release_json_tree(JsonValue& value) noexcept {
    // The containers from `value` down to the one being emptied.
    std::array<JsonValue*, k_json_max_depth + 1> path{};
    std::size_t depth = 0;
    path[0] = &value;
    for (;;) {
        JsonValue& container = *path[depth];
        JsonValue* last = nullptr;
        if (auto* array = container.get_ptr<JsonValue::array_t*>(); array && !array->empty())
            last = &array->back();
        else if (auto* object = container.get_ptr<JsonValue::object_t*>();
                 object && !object->empty())
            last = &object->back().second;
        if (last == nullptr) {
            // Empty (or a scalar): its parent drops it next.
            if (depth == 0) return;
            --depth;
            continue;
        }
        if ((last->is_array() || last->is_object()) && !last->empty() && depth < k_json_max_depth) {
            path[++depth] = last;
            continue;
        }
        // A scalar or an empty container: dropping it allocates nothing.
        if (container.is_array())
            container.get_ref<JsonValue::array_t&>().pop_back();
        else
            container.get_ref<JsonValue::object_t&>().pop_back();
    }
}

namespace {

// Copies `from` into `to` (null), each container's children added one by
// one, so that all that was copied hangs below `to` when an allocation fails.
void copy_into(JsonValue& to, const JsonValue& from) {
    if (const auto* array = from.get_ptr<const JsonValue::array_t*>()) {
        to = JsonValue::array();
        auto& copy = to.get_ref<JsonValue::array_t&>();
        copy.reserve(array->size());
        for (const JsonValue& element : *array) copy_into(copy.emplace_back(), element);
    } else if (const auto* object = from.get_ptr<const JsonValue::object_t*>()) {
        to = JsonValue::object();
        // The members as they stand, without the search for an equal key.
        auto& copy =
            static_cast<JsonValue::object_t::Container&>(to.get_ref<JsonValue::object_t&>());
        copy.reserve(object->size());
        for (const auto& [key, value] : *object)
            copy_into(copy.emplace_back(key, nullptr).second, value);
    } else {
        to = from;
    }
}

}  // namespace

JsonValue copy_json_tree(const JsonValue& value) {
    JsonValue copy;
    try {
        copy_into(copy, value);
    } catch (const std::bad_alloc&) {
        release_json_tree(copy);
        throw;
    }
    return copy;
}

// ---- Building the tree -------------------------------------------------------

namespace {

// Hands the text to nlohmann one byte at a time and remembers how far it has
// read, which is how the builder learns where each value ends.
struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    const char** furthest = nullptr;

    reference operator*() const {
        *furthest = p + 1;
        return *p;
    }
    CountingIterator& operator++() {
        ++p;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++p;
        return old;
    }
    bool operator==(const CountingIterator& o) const { return p == o.p; }
    bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// nlohmann's messages start with "[json.exception.<kind>] " and, for syntax
// errors, "parse error at line L, column C: "; the position is told by
// JsonError itself, so both prefixes go.
std::string clean_library_message(std::string_view what) {
    std::size_t bracket = what.find("] ");
    if (bracket != std::string_view::npos && !what.empty() && what[0] == '[')
        what.remove_prefix(bracket + 2);
    if (what.substr(0, 11) == "parse error") {
        std::size_t colon = what.find(": ");
        if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
    }
    // The library quotes the bytes it read last, which may be broken UTF-8.
    return utf8_lossy(what);
}

// Members this many or fewer are checked for a repeated key by a plain scan;
// larger objects get a hash map.
constexpr std::size_t k_linear_key_check = 32;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A whole number token by the JSON grammar:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view t) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i > from;
    };
    if (i < t.size() && t[i] == '-') ++i;
    if (i < t.size() && t[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == t.size();
}

// Whether the significand of a JSON number (the part before its exponent)
// has a digit other than 0: then the number is not zero, whatever it reads as.
bool has_nonzero_significand(std::string_view number) {
    for (const char c : number) {
        if (c == 'e' || c == 'E') return false;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

// A number of the text that an f64 cannot hold: its magnitude overflows
// (it reads as an infinity) or underflows (it is not zero, but reads as one).
struct OutOfRangeNumber {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool overflow = false;
    bool negative = false;
    std::string text;  // the number as the text wrote it

    // Where the number that nlohmann reads ends: an overflowing one stands
    // as a "0" at its beginning.
    std::size_t read_end() const { return overflow ? begin + 1 : end; }
};

// The number tokens outside strings that an f64 cannot hold, in text order.
// nlohmann refuses an overflowing number and cannot go on after it, so under
// the map rules each is read as "0" padded with blanks to its length (the
// places of everything else stay) and the builder puts the infinity back. An
// underflowing number is read as it stands (as a zero of its sign); its text
// is kept all the same.
std::vector<OutOfRangeNumber> out_of_range_numbers(std::string_view text) {
    std::vector<OutOfRangeNumber> found;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            ++i;
            continue;
        }
        if (c != '-' && !(c >= '0' && c <= '9')) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && is_number_char(text[j])) ++j;
        const std::string_view token = text.substr(i, j - i);
        if (is_json_number(token)) {
            const std::string terminated(token);  // strtod reads up to a zero byte
            const double value = std::strtod(terminated.c_str(), nullptr);  // seam: not a path
            const bool overflow = std::isinf(value);
            if (overflow || (value == 0 && has_nonzero_significand(token)))
                found.push_back({i, j, overflow, c == '-', terminated});
        }
        i = j;
    }
    return found;
}

}  // namespace

// The SAX handler that builds the tree (see the header comment).
class JsonTreeBuilder {
public:
    using number_integer_t = JsonValue::number_integer_t;
    using number_unsigned_t = JsonValue::number_unsigned_t;
    using number_float_t = JsonValue::number_float_t;
    using string_t = JsonValue::string_t;
    using binary_t = JsonValue::binary_t;

    // `out_of_range`: the numbers of `text` an f64 cannot hold, the
    // overflowing ones standing there as "0" (see `out_of_range_numbers`).
    JsonTreeBuilder(JsonDocument& doc, std::string_view text, JsonRules rules,
                    std::vector<OutOfRangeNumber> out_of_range)
        : doc_(doc), text_(text), rules_(rules), out_of_range_(std::move(out_of_range)) {}
    JsonTreeBuilder(const JsonTreeBuilder&) = delete;
    JsonTreeBuilder& operator=(const JsonTreeBuilder&) = delete;

    // The members of objects still open (after an error) are JsonTrees and
    // go without allocating.

    const char** furthest() { return &furthest_; }
    std::optional<JsonError>& error() { return error_; }

    bool null() { return add_scalar(JsonValue(nullptr), read_offset()); }
    bool boolean(bool v) { return add_scalar(JsonValue(v), read_offset()); }
    bool number_integer(number_integer_t v) { return add_number(JsonValue(v)); }
    bool number_unsigned(number_unsigned_t v) { return add_number(JsonValue(v)); }
    bool number_float(number_float_t v, const string_t&) { return add_number(JsonValue(v)); }
    bool string(string_t& v) { return add_scalar(JsonValue(std::move(v)), read_offset()); }
    bool binary(binary_t&) { return add_scalar(JsonValue(nullptr), read_offset()); }

    bool start_object(std::size_t) { return open(nlohmann::json::value_t::object); }
    bool start_array(std::size_t) { return open(nlohmann::json::value_t::array); }

    bool key(string_t& k) {
        Open& top = stack_.back();
        const auto earlier = live_member(top, k);
        if (earlier) {
            if (rules_ == JsonRules::Records) {
                error_ = doc_.error_at(read_offset(), "duplicate field `" + k + "`");
                return false;
            }
            // The map rules: the later value counts, the earlier one goes
            // now, and so do the number texts kept in it (its node alone).
            top.members[*earlier].dead = true;
            top.members[*earlier].value = JsonTree();
            top.any_dead = true;
            if (top.texts) top.texts->members_.erase(k);
        }
        if (top.key_index) top.key_index->insert_or_assign(k, top.members.size());
        top.members.push_back(Member{std::move(k), JsonTree(), doc_.spans_.size(), false});
        return true;
    }

    bool end_object() {
        Open& top = stack_.back();
        if (top.any_dead) drop_dead_spans(top);
        auto& object = top.value->get_ref<JsonValue::object_t&>();
        object.reserve(top.members.size());
        for (auto& member : top.members)
            if (!member.dead)
                object.emplace_back(std::move(member.key), std::move(member.value.value_to_take()));
        return close();
    }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) {
        // A line feed read as the offending character belongs to the line it ends.
        if (position > 0 && position <= text_.size() && text_[position - 1] == '\n') --position;
        error_ = doc_.error_at(position, clean_library_message(ex.what()));
        return false;
    }

private:
    struct Member {
        std::string key;
        JsonTree value;
        std::size_t span = 0;  // the first span of the value's subtree
        bool dead = false;     // replaced by a later member of the same key
    };

    struct Open {
        JsonValue* value = nullptr;
        std::size_t span = 0;
        // An object's members while it is read: moved into the object when it
        // ends, so that a growing object never copies its finished members.
        std::vector<Member> members;
        // Key -> index of its live member, once the object has many members.
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> key_index;
        bool any_dead = false;
        // The node of the container's kept number texts, once it has one.
        JsonNumberTexts* texts = nullptr;
    };

    std::size_t read_offset() const {
        return furthest_ ? static_cast<std::size_t>(furthest_ - text_.data()) : 0;
    }

    // A number is known to end only after the byte that follows it was read.
    std::size_t number_end() const {
        std::size_t end = read_offset();
        if (end > 0 && !is_number_char(text_[end - 1])) --end;
        return end;
    }

    // The index of the live member named `k`, if any. The members counted
    // include replaced ones, so that a key repeated many times gets the map.
    std::optional<std::size_t> live_member(Open& top, const std::string& k) {
        if (!top.key_index && top.members.size() >= k_linear_key_check) {
            top.key_index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            for (std::size_t i = 0; i < top.members.size(); ++i)
                if (!top.members[i].dead) top.key_index->insert_or_assign(top.members[i].key, i);
        }
        if (top.key_index) {
            auto found = top.key_index->find(k);
            if (found == top.key_index->end()) return std::nullopt;
            return found->second;
        }
        for (std::size_t i = 0; i < top.members.size(); ++i)
            if (!top.members[i].dead && top.members[i].key == k) return i;
        return std::nullopt;
    }

    // Removes the spans of the replaced members' values, so that the spans
    // of the object's children follow each other as its live members do.
    void drop_dead_spans(const Open& top) {
        auto& spans = doc_.spans_;
        std::size_t write = top.span + 1;
        for (std::size_t i = 0; i < top.members.size(); ++i) {
            const std::size_t begin = top.members[i].span;
            const std::size_t end =
                i + 1 < top.members.size() ? top.members[i + 1].span : spans.size();
            if (top.members[i].dead) continue;
            std::copy(spans.begin() + static_cast<std::ptrdiff_t>(begin),
                      spans.begin() + static_cast<std::ptrdiff_t>(end),
                      spans.begin() + static_cast<std::ptrdiff_t>(write));
            write += end - begin;
        }
        spans.resize(write);
    }

    // The place for the next value: the root, the end of the open array, or
    // the member whose key was just read.
    JsonValue* place(JsonValue&& v) {
        if (stack_.empty()) {
            doc_.root_ = JsonTree(std::move(v));
            return &doc_.root_.value_to_take();
        }
        Open& top = stack_.back();
        if (top.value->is_array()) {
            auto& array = top.value->get_ref<JsonValue::array_t&>();
            array.push_back(std::move(v));
            return &array.back();
        }
        top.members.back().value = JsonTree(std::move(v));
        return &top.members.back().value.value_to_take();
    }

    bool add_scalar(JsonValue&& v, std::size_t end) {
        place(std::move(v));
        doc_.spans_.push_back({end, 1});
        return true;
    }

    // A number; the text of one an f64 cannot hold is kept in the node of
    // its place, and one that stands as "0" for an overflowing number becomes
    // the infinity of that number's sign.
    bool add_number(JsonValue&& v) {
        const std::size_t end = number_end();
        while (next_out_of_range_ < out_of_range_.size() &&
               out_of_range_[next_out_of_range_].read_end() < end)
            ++next_out_of_range_;
        if (next_out_of_range_ < out_of_range_.size() &&
            out_of_range_[next_out_of_range_].read_end() == end) {
            OutOfRangeNumber& o = out_of_range_[next_out_of_range_++];
            next_place_texts().text_ = std::move(o.text);
            if (o.overflow) {
                const double inf = std::numeric_limits<double>::infinity();
                return add_scalar(JsonValue(o.negative ? -inf : inf), o.end);
            }
        }
        return add_scalar(std::move(v), end);
    }

    // The node of the open container `depth` (0: the outermost), made with
    // the nodes above it when it has none yet; each container makes its
    // node once, when the first kept text below it comes.
    JsonNumberTexts& open_texts(std::size_t depth) {
        Open& open = stack_[depth];
        if (!open.texts)
            open.texts =
                depth == 0 ? &doc_.number_texts_ : &child_texts(depth - 1, /*open_child=*/true);
        return *open.texts;
    }

    // The node, in the open container `depth`, of its last member (the one
    // whose key was just read) or, for an array, of its last element when
    // `open_child` (an open container that the array already holds) or else
    // of the element still to come.
    JsonNumberTexts& child_texts(std::size_t depth, bool open_child) {
        const Open& open = stack_[depth];
        JsonNumberTexts& node = open_texts(depth);
        if (open.value->is_array()) {
            // Elements come in index order: the node is the last one or new.
            const std::size_t n = open.value->size();
            return node.elements_.try_emplace(node.elements_.end(), open_child ? n - 1 : n)->second;
        }
        return node.members_.try_emplace(open.members.back().key).first->second;
    }

    // The node of the place the next value goes to: the root, the member
    // whose key was just read, or the next element of the open array.
    JsonNumberTexts& next_place_texts() {
        if (stack_.empty()) return doc_.number_texts_;
        return child_texts(stack_.size() - 1, /*open_child=*/false);
    }

    bool open(nlohmann::json::value_t type) {
        if (stack_.size() >= k_json_max_depth) {
            error_ = doc_.error_at(read_offset(), "nesting deeper than " +
                                                      std::to_string(k_json_max_depth) + " levels");
            return false;
        }
        JsonValue* v = place(JsonValue(type));
        stack_.push_back(Open{v, doc_.spans_.size(), {}, nullptr, false, nullptr});
        doc_.spans_.push_back({0, 0});
        return true;
    }

    bool close() {
        std::size_t span = stack_.back().span;
        doc_.spans_[span].end = read_offset();
        doc_.spans_[span].count = doc_.spans_.size() - span;
        stack_.pop_back();
        return true;
    }

    JsonDocument& doc_;
    std::string_view text_;
    JsonRules rules_;
    std::vector<OutOfRangeNumber> out_of_range_;
    std::size_t next_out_of_range_ = 0;
    const char* furthest_ = nullptr;
    std::vector<Open> stack_;
    std::optional<JsonError> error_;
};

// A failed allocation anywhere in the parse is an error value, not a throw.
Result<JsonDocument, JsonError> parse_json(std::string_view text, JsonRules rules) try {
    JsonDocument doc;
    doc.line_starts_.push_back(0);
    for (const char* p = text.data(); p != text.data() + text.size();) {
        const void* nl =
            std::memchr(p, '\n', static_cast<std::size_t>(text.data() + text.size() - p));
        if (!nl) break;
        p = static_cast<const char*>(nl) + 1;
        doc.line_starts_.push_back(static_cast<std::size_t>(p - text.data()));
    }
    // nlohmann skips a leading byte-order mark; JSON text must not have one.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        return Err{doc.error_at(0, "expected value (a byte-order mark is not allowed)")};

    // Under the map rules, overflowing numbers stand as "0".
    std::vector<OutOfRangeNumber> out_of_range;
    std::string patched;
    if (rules == JsonRules::Map) {
        out_of_range = out_of_range_numbers(text);
        if (std::any_of(out_of_range.begin(), out_of_range.end(),
                        [](const OutOfRangeNumber& o) { return o.overflow; })) {
            patched.assign(text);
            for (const OutOfRangeNumber& o : out_of_range) {
                if (!o.overflow) continue;
                patched[o.begin] = '0';
                std::fill(patched.begin() + static_cast<std::ptrdiff_t>(o.begin + 1),
                          patched.begin() + static_cast<std::ptrdiff_t>(o.end), ' ');
            }
            text = patched;
        }
    }

    JsonTreeBuilder builder(doc, text, rules, std::move(out_of_range));
    CountingIterator first{text.data(), builder.furthest()};
    CountingIterator last{text.data() + text.size(), builder.furthest()};
    try {
        bool ok = JsonValue::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
        if (!ok && !builder.error())
            builder.error() = doc.error_at(text.size(), "invalid JSON text");
    } catch (const nlohmann::json::exception& e) {
        builder.error() = doc.error_at(text.size(), clean_library_message(e.what()));
    }
    if (builder.error()) return Err{std::move(*builder.error())};

    // nlohmann's lexer ends the text at a zero byte; the text ends at its end.
    std::size_t rest = doc.spans_.empty() ? 0 : doc.spans_[0].end;
    while (rest < text.size() && is_blank(text[rest])) ++rest;
    if (rest < text.size()) return Err{doc.error_at(rest + 1, "trailing characters")};
    return doc;
} catch (const std::bad_alloc&) {
    JsonError error;
    error.message = "out of memory";
    error.out_of_memory = true;
    return Err{std::move(error)};
}

const JsonNumberTexts* JsonNumberTexts::member(std::string_view key) const {
    const auto found = members_.find(key);
    return found == members_.end() ? nullptr : &found->second;
}

const JsonNumberTexts* JsonNumberTexts::element(std::size_t index) const {
    const auto found = elements_.find(index);
    return found == elements_.end() ? nullptr : &found->second;
}

namespace {

// The node under `key` in `nodes`, moved out of it (an empty one when none).
template <class Nodes, class Key>
JsonNumberTexts take_node(Nodes& nodes, const Key& key) {
    const auto found = nodes.find(key);
    if (found == nodes.end()) return {};
    JsonNumberTexts taken = std::move(found->second);
    nodes.erase(found);
    return taken;
}

}  // namespace

JsonNumberTexts JsonNumberTexts::take_member(std::string_view key) {
    return take_node(members_, key);
}

JsonNumberTexts JsonNumberTexts::take_element(std::size_t index) {
    return take_node(elements_, index);
}

const std::string* kept_number_text(const JsonNumberTexts* texts, const JsonValue& value) {
    if (texts == nullptr || texts->text().empty() || !value.is_number_float()) return nullptr;
    const double v = value.get<double>();
    if (std::isfinite(v) && v != 0) return nullptr;
    return &texts->text();
}

// ---- Nodes -------------------------------------------------------------------

JsonError JsonNode::error(std::string message) const {
    return doc_->error_at(doc_->spans_[index_].end, std::move(message));
}

std::size_t JsonNode::child_count() const {
    if (value_->is_array() || value_->is_object()) return value_->size();
    return 0;
}

JsonChildren JsonNode::children() const {
    JsonChildren c;
    c.first.doc_ = doc_;
    c.first.container_ = value_;
    c.first.position_ = 0;
    c.first.index_ = index_ + 1;
    c.last.doc_ = doc_;
    c.last.container_ = value_;
    c.last.position_ = child_count();
    return c;
}

JsonChild JsonChildIterator::operator*() const {
    if (const auto* array = container_->get_ptr<const JsonValue::array_t*>())
        return JsonChild{std::string_view(), JsonNode(doc_, &(*array)[position_], index_)};
    const auto& object = *container_->get_ptr<const JsonValue::object_t*>();
    const auto& member = *(object.begin() + static_cast<std::ptrdiff_t>(position_));
    return JsonChild{member.first, JsonNode(doc_, &member.second, index_)};
}

JsonChildIterator& JsonChildIterator::operator++() {
    index_ += doc_->spans_[index_].count;
    ++position_;
    return *this;
}

// ---- Values ------------------------------------------------------------------

std::string describe_json_value(const JsonValue& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float: {
            std::string text = "floating point `";
            append_json_f64(text, value.get<double>());
            return text + "`";
        }
        case nlohmann::json::value_t::string: {
            std::string text = "string ";
            append_json_string(text, value.get_ref<const std::string&>());
            return text;
        }
        case nlohmann::json::value_t::object: return "map";
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded: break;
    }
    return "value";
}

JsonError invalid_type_error(JsonNode node, std::string_view expected) {
    return node.error("invalid type: " + describe_json_value(node.value()) + ", expected " +
                      std::string(expected));
}

namespace {

template <class I>
Result<void, JsonError> read_integer(JsonNode node, I& out, std::string_view type_name) {
    const JsonValue& v = node.value();
    constexpr auto max = std::numeric_limits<I>::max();
    if (v.is_number_unsigned()) {
        std::uint64_t u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(max)) {
            out = static_cast<I>(u);
            return Ok{};
        }
    } else if (v.is_number_integer()) {
        std::int64_t s = v.get<std::int64_t>();
        bool fits;
        if constexpr (std::is_signed_v<I>)
            fits = s >= std::numeric_limits<I>::min() && s <= max;
        else
            fits = s >= 0 && static_cast<std::uint64_t>(s) <= static_cast<std::uint64_t>(max);
        if (fits) {
            out = static_cast<I>(s);
            return Ok{};
        }
    } else {
        return Err{invalid_type_error(node, type_name)};
    }
    return Err{node.error("invalid value: " + describe_json_value(v) + ", expected " +
                          std::string(type_name))};
}

}  // namespace

Result<void, JsonError> read_json_value(JsonNode node, std::int32_t& out) {
    return read_integer(node, out, "i32");
}
Result<void, JsonError> read_json_value(JsonNode node, std::int64_t& out) {
    return read_integer(node, out, "i64");
}
Result<void, JsonError> read_json_value(JsonNode node, std::uint32_t& out) {
    return read_integer(node, out, "u32");
}
Result<void, JsonError> read_json_value(JsonNode node, std::uint64_t& out) {
    return read_integer(node, out, "u64");
}

Result<void, JsonError> read_json_value(JsonNode node, double& out) {
    if (!node.value().is_number()) return Err{invalid_type_error(node, "f64")};
    out = node.value().get<double>();
    return Ok{};
}

Result<void, JsonError> read_json_value(JsonNode node, bool& out) {
    if (!node.value().is_boolean()) return Err{invalid_type_error(node, "a boolean")};
    out = node.value().get<bool>();
    return Ok{};
}

Result<void, JsonError> read_json_value(JsonNode node, std::string& out) {
    if (!node.value().is_string()) return Err{invalid_type_error(node, "a string")};
    out = node.value().get_ref<const std::string&>();
    return Ok{};
}

// ---- Records -----------------------------------------------------------------

Result<void, JsonError> read_record_fields(JsonNode node, std::string_view record_name,
                                           RecordFieldSet& fields, RecordForms forms) {
    const std::size_t n = fields.size();
    std::string expected = "struct " + std::string(record_name);
    const JsonValue& v = node.value();
    if (v.is_object()) {
        std::vector<bool> seen(n, false);
        for (auto child : node.children()) {
            std::size_t i = 0;
            while (i < n && fields.key(i) != child.key) ++i;
            if (i == n) continue;  // a key of no field: skipped
            if (seen[i])
                return Err{child.node.error("duplicate field `" + std::string(child.key) + "`")};
            seen[i] = true;
            auto r = fields.read(i, child.node);
            if (!r) return r;
        }
        for (std::size_t i = 0; i < n; ++i)
            if (fields.required(i) && !seen[i])
                return Err{node.error("missing field `" + std::string(fields.key(i)) + "`")};
        return Ok{};
    }
    if (v.is_array() && forms == RecordForms::ObjectOrArray) {
        const std::size_t count = node.child_count();
        std::size_t i = 0;
        for (auto child : node.children()) {
            if (i == n) break;
            auto r = fields.read(i, child.node);
            if (!r) return r;
            ++i;
        }
        if (count != n)
            return Err{node.error("invalid length " + std::to_string(count) + ", expected " +
                                  expected + " with " + std::to_string(n) + " elements")};
        return Ok{};
    }
    return Err{invalid_type_error(node, expected)};
}

}  // namespace qel
