/*
 * Dispatches the parsed command to its handler and turns the outcome into the exit code. A failed
 * command's error is written here as a single line on standard error, using the language read at
 * the start.
 */
#include "cli/run_cli.h"

#include <mutex>
#include <type_traits>
#include <variant>

#include "cli/channels_command.h"
#include "cli/compare_command.h"
#include "cli/export_command.h"
#include "cli/info_command.h"
#include "cli/language.h"
#include "cli/laps_command.h"
#include "cli/library_command.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "cli/watch_command.h"
#include "platform/process.h"

namespace qel {

Result<void, Error> run_command(const CliCommand& command) {
    return std::visit(
        [](const auto& c) -> Result<void, Error> {
            using T = std::decay_t<decltype(c)>;
            // The if-constexpr chain picks the handler from the alternative's type. The
            // `static_assert` in the last branch makes any new `CliCommand` alternative without
            // its own branch fail to compile instead of being sent to watch.
            if constexpr (std::is_same_v<T, cli_command::Info>) {
                return run_info_command(c);
            } else if constexpr (std::is_same_v<T, cli_command::Channels>) {
                return run_channels_command(c);
            } else if constexpr (std::is_same_v<T, cli_command::Laps>) {
                return run_laps_command(c);
            } else if constexpr (std::is_same_v<T, cli_command::Dump>) {
                return run_dump_command(c);
            } else if constexpr (std::is_same_v<T, cli_command::Compare>) {
                return run_compare_command(c);
            } else if constexpr (std::is_same_v<T, cli_command::Export>) {
                return run_export_command(c);
            } else if constexpr (std::is_same_v<T, LibraryArgs>) {
                return run_library_command(c);
            } else {
                static_assert(std::is_same_v<T, WatchArgs>);
                return run_watch_command(c);
            }
        },
        command);
}

std::string error_line_in(Language lang, const Error& error) {
    std::string line(catalog_text_in(lang, Msg::ErrorPrefix));
    line += error.chain_text();
    line += '\n';
    return line;
}

int run_cli(const std::vector<std::string>& args) {
    // The language first: every text of the parser and the commands uses it.
    const Language lang = current_language();
    const Cli cli = parse_cli(args);
    Result<void, Error> result = run_command(cli.command);
    // A handler that stopped early because the reader of standard output went away still returns
    // Ok, so the exit code is 0.
    if (result.ok()) return 0;
    const std::string line = error_line_in(lang, result.error());
    {
        // Holding the stderr lock keeps the error line from interleaving with other standard-error
        // writes. A failed write is ignored because the exit code is 1 either way.
        std::lock_guard<std::recursive_mutex> lock(stderr_mutex());
        (void)write_all(k_stderr_fd, line);
    }
    return 1;
}

}  // namespace qel
