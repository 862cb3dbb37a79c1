#include "platform/folder.h"

#include <algorithm>
#include <string>
#include <limits>

namespace qel {

std::uint64_t unix_ns_from_time(std::int64_t seconds, std::int64_t nanoseconds) {
    constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t k_ns_per_s = 1'000'000'000;
    // Normalise a nanosecond part outside 0..1e9 into the seconds.
    seconds += nanoseconds / static_cast<std::int64_t>(k_ns_per_s);
    nanoseconds %= static_cast<std::int64_t>(k_ns_per_s);
    if (nanoseconds < 0) {
        nanoseconds += static_cast<std::int64_t>(k_ns_per_s);
        seconds -= 1;
    }
    if (seconds < 0) return 0;
    const auto s = static_cast<std::uint64_t>(seconds);
    const auto ns = static_cast<std::uint64_t>(nanoseconds);
    if (s > (k_max - ns) / k_ns_per_s) return k_max;
    return s * k_ns_per_s + ns;
}

bool is_reserved_device_name(std::wstring_view name) {
    // The base name: up to the first "." or ":", without trailing blanks,
    // in ASCII upper case.
    name = name.substr(0, std::min(name.find(L'.'), name.find(L':')));
    while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
    std::wstring base(name);
    for (wchar_t& c : base)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    for (std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (base == device) return true;
    // COM1-9 and LPT1-9, also with a superscript 1, 2 or 3.
    if (base.size() != 4 || (!base.starts_with(L"COM") && !base.starts_with(L"LPT"))) return false;
    const wchar_t digit = base[3];
    return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
           digit == L'\u00B3';
}

std::uint64_t unix_ns_from_file_time(std::uint64_t units) {
    // 100 ns units from 1601-01-01 to 1970-01-01.
    constexpr std::uint64_t k_units_to_1970 = 116'444'736'000'000'000;
    constexpr std::uint64_t k_units_per_s = 10'000'000;
    if (units < k_units_to_1970) return 0;
    const std::uint64_t since_1970 = units - k_units_to_1970;
    return unix_ns_from_time(static_cast<std::int64_t>(since_1970 / k_units_per_s),
                             static_cast<std::int64_t>(since_1970 % k_units_per_s) * 100);
}

}  // namespace qel
