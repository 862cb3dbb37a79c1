// The split of a Windows command line into the program's path and its
// arguments. Windows hands a process one line of text; the rules by which
// the C runtime of the system's compilers splits it (since 2008) are the
// standard ones, and programs that start others quote for them:
//
// - The program's path comes first: up to the next quote when the line
//   starts with a quote, else up to the first blank or tab. Backslashes are
//   plain characters there.
// - Then, outside quotes, blanks and tabs separate arguments (any number of
//   them count as one separator).
// - A quote not escaped by a backslash opens or closes a quoted part, in
//   which blanks and tabs are plain characters; inside a quoted part two
//   quotes in a row give one literal quote and the part goes on.
// - Backslashes followed by a quote: each pair gives one backslash, and an
//   odd one left over makes the quote literal. Backslashes not followed by a
//   quote are plain characters.
// - A quoted part makes an argument even when it is empty ("").
//
// Pure and compiled on every system, so that the rules are tested on all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The program's path (first element, possibly empty) and the arguments.
std::vector<std::u16string> split_command_line(std::u16string_view line);

}  // namespace qel
