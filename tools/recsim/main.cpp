// recsim [--tcp] [--card BYTES] [--claim BYTES] [--card-kb KB] [--bad-block N [--bad-times T]] [the online
// options below]: serves a simulated recorder on a new pseudo-terminal (or on loopback TCP) and prints the
// port name to give the workbench; ends when its standard input ends (Ctrl+D), then prints the bytes it
// received as hex on standard error.
//   --card BYTES   the memory card holds a recording of BYTES bytes (default 4096)
//   --claim BYTES  the card's header claims BYTES bytes whatever it holds (a damaged card)
//   --card-kb KB   the card capacity the recorder reports (default 1024)
//   --bad-block N  card block N (256 bytes each, from 0) is sent with a wrong sum, T times (default always)
//   --frame-rate F online frames per second (default 1000; 0: as fast as the line takes them)
//   --baud B       online frames no faster than a line of B baud carries them
//   --garbage-every N  three garbage bytes after every N-th online frame
//   --drop-after N the link drops after N online frames
#include "RecorderSimulator.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace {

const char USAGE[] = "usage: recsim [--tcp] [--card BYTES] [--claim BYTES] [--card-kb KB] [--bad-block N [--bad-times T]]\n"
                     "              [--frame-rate F] [--baud B] [--garbage-every N] [--drop-after N]\n";

const char HELP[] =
    "Serves a simulated recorder and prints the port to give the workbench: a pseudo-terminal such as\n"
    "/dev/pts/5, or with --tcp a loopback address such as @127.0.0.1:40123. It serves until its standard\n"
    "input ends (Ctrl+D), then prints the bytes it received as hex on standard error.\n"
    "  --tcp              serves on loopback TCP instead of a pseudo-terminal\n"
    "  --card BYTES       the memory card holds a recording of BYTES bytes (default 4096)\n"
    "  --claim BYTES      the card's header claims BYTES bytes whatever it holds (a damaged card)\n"
    "  --card-kb KB       the card capacity the recorder reports (default 1024)\n"
    "  --bad-block N      card block N (256 bytes each, from 0) is sent with a wrong sum\n"
    "  --bad-times T      ... only the first T times it is asked for (default: always)\n"
    "  --frame-rate F     online frames per second (default 1000; 0: as fast as the line takes them)\n"
    "  --baud B           online frames no faster than a line of B baud carries them\n"
    "  --garbage-every N  three garbage bytes after every N-th online frame\n"
    "  --drop-after N     the link drops after N online frames\n"
    "Exit status: 0 when its input ended, 1 when no pseudo-terminal or socket could be made,\n"
    "64 bad arguments.\n";

} // namespace

int main(int argc, char **argv)
{
    RecorderSimulator::Link link = RecorderSimulator::Link::Pty;
    RecorderSimConfig cfg;
    cfg.card = RecorderSimulator::makeCard(4096);
    int64_t claim = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tcp") == 0)
            link = RecorderSimulator::Link::Tcp;
        else if (std::strcmp(argv[i], "--card") == 0 && i + 1 < argc)
            cfg.card = RecorderSimulator::makeCard(uint32_t(std::strtoul(argv[++i], nullptr, 10)));
        else if (std::strcmp(argv[i], "--claim") == 0 && i + 1 < argc)
            claim = int64_t(std::strtoull(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--card-kb") == 0 && i + 1 < argc)
            cfg.cardKb = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--bad-block") == 0 && i + 1 < argc)
            cfg.badSumBlock = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--bad-times") == 0 && i + 1 < argc)
            cfg.badSumTimes = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--frame-rate") == 0 && i + 1 < argc)
            cfg.frameRate = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc)
            cfg.baud = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--garbage-every") == 0 && i + 1 < argc)
            cfg.garbageEveryFrames = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--drop-after") == 0 && i + 1 < argc)
            cfg.dropAfterFrames = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            return 0;
        } else {
            std::fputs(USAGE, stderr);
            return 64;
        }
    }
    if (claim >= 0 && cfg.card.size() >= 12)
        RecorderSimulator::setClaimedLength(cfg.card, uint32_t(claim));
    // No pseudo-terminal or socket to be had: said on stderr, status 1, rather than an abort.
    std::unique_ptr<RecorderSimulator> made;
    try {
        made = std::make_unique<RecorderSimulator>(link, cfg);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "recsim: %s\n", e.what());
        return 1;
    }
    RecorderSimulator &sim = *made;
    std::printf("%s\n", sim.portName().toLocal8Bit().constData());
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    std::fputs(sim.received().toHex(' ').constData(), stderr);
    return 0;
}
