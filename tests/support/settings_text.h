// settings.json texts of the shapes that load the reader's keeping of the
// own texts of numbers an f64 cannot hold (shared by tests and benchmarks).
// Each shape takes the number to repeat, so the same file can be made with
// a number whose text is kept (1e999, 1e-999) and with a plain 0.0.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::test {

// {"<key_length × 'k'>": [number, number, …]}: one long key above many numbers.
std::string long_key_settings(std::size_t key_length, std::size_t numbers, std::string_view number);

// {"ab": [number, …], "a": 0, "a": 0, …}: a key repeated many times whose
// name starts the name of a key above many numbers.
std::string repeated_key_settings(std::size_t numbers, std::size_t repeats,
                                  std::string_view number);

}  // namespace qel::test
