// The program's entry once the process has started: fixes the language, has
// the command line parsed, runs exactly one command and turns its result into
// the exit code. It is the only place where a command's final error is
// printed: one line on standard error, the error prefix of the language and
// the error with its causes joined by ": ".
//
// Exit codes: 0 for success (a reader of standard output that went away
// early included), 1 for a command error. Help, version and command-line
// errors (codes 0 and 2) never come back here: the parser prints them and
// ends the process itself.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "model/bilingual.h"
#include "model/error.h"
#include "model/result.h"

namespace qel {

// Runs the handler of the command.
Result<void, Error> run_command(const CliCommand& command);

// The error line: prefix, message and causes, line feed.
std::string error_line_in(Language lang, const Error& error);

// Language, parse, dispatch, exit code (0 or 1); `args` are the process's
// arguments without the program's path.
int run_cli(const std::vector<std::string>& args);

}  // namespace qel
