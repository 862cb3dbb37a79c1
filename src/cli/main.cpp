// qel: tools for iRacing telemetry recordings.
#include "cli/run_cli.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    // A closed reader of our output is a normal end, not a signal.
    qel::ignore_sigpipe();
    return qel::run_cli(qel::command_line_arguments(argc, argv));
}
