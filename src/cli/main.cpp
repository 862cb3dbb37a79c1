// qel: tools for iRacing telemetry recordings.
#include "cli/language.h"
#include "platform/process.h"

int main(int, char**) {
    // A closed reader of our output is a normal end, not a signal.
    qel::ignore_sigpipe();
    // The language comes first, so its warning precedes any other output.
    qel::current_language();
    return 0;
}
