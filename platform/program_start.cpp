#include "platform/program_start.h"

#include <csignal>

namespace program_start {

void prepare()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace program_start
