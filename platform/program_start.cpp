#include "platform/program_start.h"

#include <csignal>
#include <initializer_list>

#include <signal.h>

namespace program_start {

namespace {

// Caught rather than ignored: the write that raised the signal fails with its error all the same, and a
// program this one starts (a shell, a converter) begins with the system's own dispositions, since a
// caught signal goes back to them at exec while an ignored one would stay ignored there.
void nothing(int) {}

} // namespace

void prepare()
{
    struct sigaction caught {};
    caught.sa_handler = nothing;
    caught.sa_flags = SA_RESTART;
    sigemptyset(&caught.sa_mask);
    for (const int signal : {SIGXFSZ, SIGPIPE})
        ::sigaction(signal, &caught, nullptr);
}

} // namespace program_start
