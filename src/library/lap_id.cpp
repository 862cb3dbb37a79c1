/*
 * Builds the recording hash and the two ids from a session and lap, and takes a lap id apart again
 * for its recording id. Parsing works from the right, because the start time and lap number may
 * carry a minus sign that a left-to-right split on hyphens would take for a separator.
 */
#include "library/lap_id.h"

#include <charconv>
#include <cstdint>

namespace qel {

namespace {

// The 64-bit FNV offset basis and prime; changing either changes every hash, and so every lap id.
constexpr std::uint64_t k_fnv_offset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t k_fnv_prime = 0x100000001b3ULL;

void fnv_add(std::uint64_t& state, std::string_view bytes) {
    for (unsigned char b : bytes) {
        state ^= b;
        state *= k_fnv_prime;
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_id_byte(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A decimal number: an optional leading minus (when `signed_ok`), then one or
// more digits, leading zeros allowed, within the range of T.
template <class T>
std::optional<T> parse_decimal(std::string_view text, bool signed_ok) {
    std::string_view digits = text;
    // Only one leading minus is stripped for the digit scan, which rejects '+', spaces and any
    // second sign; the full text then goes to from_chars, which reports values outside T.
    if (signed_ok && !digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (!is_digit(c)) return std::nullopt;
    }
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string recording_hash(const SessionInfo& session) {
    std::uint64_t state = k_fnv_offset;
    fnv_add(state, std::to_string(session.track.id));
    // Newlines keep adjacent fields apart: without them, track 1 with config "2x" and track 12
    // with config "x" would hash alike.
    fnv_add(state, "\n");
    fnv_add(state, session.track.config_name);
    fnv_add(state, "\n");
    fnv_add(state, session.car.path);
    fnv_add(state, "\n");
    fnv_add(state, std::to_string(session.session_id));
    fnv_add(state, "\n");
    fnv_add(state, std::to_string(session.subsession_id));
    fnv_add(state, "\n");
    fnv_add(state, std::to_string(session.session_num));

    static constexpr char k_hex[] = "0123456789abcdef";
    const auto upper = static_cast<std::uint32_t>(state >> 32);
    std::string out(8, '0');
    // Fills from the right: for upper = 0x1234abcd, v = 0 puts 'd' at index 7 and v = 7 puts '1'
    // at index 0, giving "1234abcd".
    for (int i = 7, v = 0; i >= 0; --i, ++v) {
        out[static_cast<std::size_t>(i)] = k_hex[(upper >> (4 * v)) & 0xF];
    }
    return out;
}

std::string recording_id(const SessionInfo& session) {
    return std::to_string(session.start_unix) + "-" + recording_hash(session);
}

std::string lap_id(const SessionInfo& session, const LapRecord& lap) {
    return std::to_string(session.start_unix) + "-" + std::to_string(lap.number) + "-" +
           std::to_string(lap.occurrence) + "-" + recording_hash(session);
}

std::optional<std::string> recording_id_of_lap_id(std::string_view text) {
    if (text.empty() || text.size() > 128) return std::nullopt;
    for (char c : text) {
        if (!is_id_byte(c)) return std::nullopt;
    }
    // The hash after the last hyphen.
    const std::size_t hash_dash = text.rfind('-');
    if (hash_dash == std::string_view::npos) return std::nullopt;
    const std::string_view hash = text.substr(hash_dash + 1);
    if (hash.size() != 8) return std::nullopt;
    for (char c : hash) {
        if (!is_hex(c)) return std::nullopt;
    }
    // The occurrence before it.
    const std::string_view rest = text.substr(0, hash_dash);
    const std::size_t occ_dash = rest.rfind('-');
    if (occ_dash == std::string_view::npos || occ_dash == 0) return std::nullopt;
    if (!parse_decimal<std::uint32_t>(rest.substr(occ_dash + 1), false)) return std::nullopt;
    // The head: start time, a hyphen, the lap number.
    const std::string_view head = rest.substr(0, occ_dash);
    // Searching from index 1 skips a leading minus of the start: in "-5-3-1-0a1b2c3d" the head is
    // "-5-3", the start "-5" and the lap number "3".
    const std::size_t num_dash = head.find('-', 1);
    if (num_dash == std::string_view::npos) return std::nullopt;
    const auto start = parse_decimal<std::int64_t>(head.substr(0, num_dash), true);
    if (!start) return std::nullopt;
    if (!parse_decimal<std::int32_t>(head.substr(num_dash + 1), true)) return std::nullopt;
    // Printing the parsed start drops leading zeros: "0042-3-1-0a1b2c3d" gives "42-0a1b2c3d".
    return std::to_string(*start) + "-" + std::string(hash);
}

}  // namespace qel
