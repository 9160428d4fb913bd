// recsim [--tcp] [--card BYTES]: serves a simulated recorder on a new pseudo-terminal (or on loopback TCP)
// and prints the port name to give the workbench; ends when its standard input ends.
#include "RecorderSimulator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    RecorderSimulator::Link link = RecorderSimulator::Link::Pty;
    RecorderSimConfig cfg;
    cfg.card = RecorderSimulator::makeCard(4096);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tcp") == 0)
            link = RecorderSimulator::Link::Tcp;
        else if (std::strcmp(argv[i], "--card") == 0 && i + 1 < argc)
            cfg.card = RecorderSimulator::makeCard(uint32_t(std::strtoul(argv[++i], nullptr, 10)));
        else {
            std::fputs("usage: recsim [--tcp] [--card BYTES]\n", stderr);
            return 64;
        }
    }
    RecorderSimulator sim(link, cfg);
    std::printf("%s\n", sim.portName().toLocal8Bit().constData());
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    std::fputs(sim.received().toHex(' ').constData(), stderr);
    return 0;
}
