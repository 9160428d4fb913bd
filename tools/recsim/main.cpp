// recsim [--tcp] [--card BYTES] [--claim BYTES] [--card-kb KB] [--bad-block N [--bad-times T]] [--subtype N]
// [--pad-texts | --nul-texts | --short-texts] [the pacing and online options below]: serves a simulated recorder on a new pseudo-terminal (or on loopback TCP) and prints the
// port name to give the workbench; ends when its standard input ends (Ctrl+D), then prints the bytes it
// received as hex on standard error.
//   --card BYTES   the memory card holds a recording of BYTES bytes (default 4096)
//   --claim BYTES  the card's header claims BYTES bytes whatever it holds (a damaged card)
//   --card-kb KB   the card capacity the recorder reports (default 1024)
//   --bad-block N  card block N (256 bytes each, from 0) is sent with a wrong sum, T times (default always)
//   --subtype N    the subtype the recorder reports (default: none)
//   --pad-texts    the battery and name texts fill their 32-byte field with blanks (the default)
//   --nul-texts    ... with NUL bytes
//   --short-texts  the texts end at their line end
//   --frame-rate F online frames per second (default 1000; 0: as fast as the line takes them)
//   --baud B       replies and online frames no faster than a line of B baud carries them
//   --garbage-every N  three garbage bytes after every N-th online frame
//   --garbage-cr   ... the middle one a CR (0x0D)
//   --drop-after N the link drops after N online frames
//   --mute-after N the recorder falls silent after N online frames, its link up
//   --port P       with --tcp: serves on loopback TCP port P (a recorder started again where one died); with
//                  a relay, the relay listens there and the simulator behind it takes any free port
//   --relay-hold MS  with --tcp: serves behind a relay that holds what follows a line end MS ms
//   --relay-cr MS  with --tcp: serves behind a relay that forwards on a CR and sends what follows it MS ms later
//   --relay-delay MS  with --tcp: serves behind a relay that hands every piece on MS ms late (before a hold)
#include "LineHoldRelay.h"
#include "RecorderSimulator.h"

#include "platform/command_line.h"
#include "platform/program_start.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace {

const char USAGE[] = "usage: recsim [--tcp] [--card BYTES] [--claim BYTES] [--card-kb KB] [--bad-block N [--bad-times T]]\n"
                     "              [--subtype N] [--pad-texts] [--nul-texts] [--short-texts] [--frame-rate F]\n"
                     "              [--baud B] [--garbage-every N [--garbage-cr]] [--drop-after N] [--mute-after N]\n"
                     "              [--port P] [--relay-hold MS | --relay-cr MS] [--relay-delay MS]\n";

const char HELP[] =
    "Serves a simulated recorder and prints the port to give the workbench: a pseudo-terminal such as\n"
    "/dev/pts/5, or with --tcp a loopback address such as @127.0.0.1:40123. It serves until its standard\n"
    "input ends (Ctrl+D), then prints the bytes it received as hex on standard error.\n"
    "  --tcp              serves on loopback TCP instead of a pseudo-terminal\n"
    "  --card BYTES       the memory card holds a recording of BYTES bytes (default 4096, at most 268435456)\n"
    "  --claim BYTES      the card's header claims BYTES bytes whatever it holds (a damaged card)\n"
    "  --card-kb KB       the card capacity the recorder reports (default 1024)\n"
    "  --bad-block N      card block N (256 bytes each, from 0) is sent with a wrong sum\n"
    "  --bad-times T      ... only the first T times it is asked for (default: always)\n"
    "  --subtype N        the subtype the recorder reports (0 to 255; default: none)\n"
    "  --pad-texts        the battery and name texts fill their 32-byte field with blanks after their\n"
    "                     CR LF, as the recorder's replies do (the default)\n"
    "  --nul-texts        ... fill it with NUL bytes instead (a firmware that sends its buffer whole)\n"
    "  --short-texts      ... end at their line end (CR LF) without filling their field\n"
    "  --frame-rate F     online frames per second (default 1000; 0: as fast as the line takes them)\n"
    "  --baud B           replies and online frames no faster than a line of B baud carries them\n"
    "  --garbage-every N  three garbage bytes after every N-th online frame\n"
    "  --garbage-cr       ... the middle one a CR (0x0D), as line noise may hold the frame end's byte\n"
    "  --drop-after N     the link drops after N online frames (with --tcp the recorder takes a new\n"
    "                     connection at once, as after a network blink; a pseudo-terminal goes silent)\n"
    "  --mute-after N     the recorder falls silent after N online frames while its link stays up, as\n"
    "                     a recorder frozen or unplugged behind a serial-to-network bridge: it sends\n"
    "                     nothing more and answers nothing\n"
    "  --port P           with --tcp: serves on loopback TCP port P (1 to 65535) rather than on any free\n"
    "                     one, so a recorder started again takes the address of one that was ended; with\n"
    "                     a relay (--relay-hold, --relay-cr, --relay-delay) the relay listens there\n"
    "                     (the address to name) and the simulator behind it takes any free port\n"
    "  --relay-hold MS    with --tcp: serves behind a relay, as a serial-to-network bridge stands between\n"
    "                     a recorder and the network, that passes each piece the recorder sends up to its\n"
    "                     first line end (LF) at once and the rest MS milliseconds later (0 to 10000);\n"
    "                     the address printed is the relay's\n"
    "  --relay-cr MS      with --tcp: serves behind a relay, as a serial-to-network bridge that forwards\n"
    "                     a packet on each CR, that passes what the recorder sends up to its last CR at\n"
    "                     once and what follows (the LF of a line end) MS milliseconds later in a packet\n"
    "                     of its own, or with the next CR (0 to 10000); not with --relay-hold\n"
    "  --relay-delay MS   with --tcp: serves behind a relay that hands every piece the recorder sends on\n"
    "                     MS milliseconds late (0 to 10000), as a bridge on a slow or busy network does;\n"
    "                     with --relay-hold or --relay-cr the hold follows the delay (--relay-delay 150\n"
    "                     --relay-hold 400: a text's fill comes 550 ms after its command, past the\n"
    "                     reply's 500 ms)\n"
    "Exit status: 0 when its input ended, 1 when no pseudo-terminal or socket could be made,\n"
    "64 bad arguments.\n";

const command_line::Program PROGRAM{"recsim", USAGE, HELP};
const command_line::Option OPTIONS[] = {
    {"--tcp", false},      {"--card", true},       {"--claim", true}, {"--card-kb", true},       {"--bad-block", true},
    {"--bad-times", true}, {"--subtype", true},    {"--pad-texts", false}, {"--nul-texts", false},
    {"--short-texts", false}, {"--frame-rate", true}, {"--baud", true}, {"--garbage-every", true},
    {"--drop-after", true}, {"--port", true}, {"--relay-hold", true}, {"--relay-cr", true},
    {"--garbage-cr", false}, {"--mute-after", true}, {"--relay-delay", true},
};

// The numbers of the options and the range of each: a value outside it is refused rather than taken as
// some other number (a card of "-5" bytes would be one of 4 GB, a rate of "x" none at all).
struct NumberOption {
    const char *name;
    long long min, max;
    int RecorderSimConfig::*field; // where it goes, or none (the card and its claim)
};
constexpr long long MAX_CARD_BYTES = 256LL << 20;
const NumberOption NUMBERS[] = {
    {"--card", 0, MAX_CARD_BYTES, nullptr},
    {"--claim", 0, UINT32_MAX, nullptr},
    {"--card-kb", 0, 999999, &RecorderSimConfig::cardKb},
    {"--bad-block", 0, UINT32_MAX / 256, &RecorderSimConfig::badSumBlock},
    {"--bad-times", 0, INT32_MAX, &RecorderSimConfig::badSumTimes},
    {"--subtype", 0, 255, &RecorderSimConfig::subtype},
    {"--frame-rate", 0, 1000000, &RecorderSimConfig::frameRate},
    {"--baud", 0, 100000000, &RecorderSimConfig::baud},
    {"--garbage-every", 0, INT32_MAX, &RecorderSimConfig::garbageEveryFrames},
    {"--drop-after", 0, INT32_MAX, &RecorderSimConfig::dropAfterFrames},
    {"--mute-after", 0, INT32_MAX, &RecorderSimConfig::muteAfterFrames},
    {"--port", 1, 65535, &RecorderSimConfig::tcpPort},
    {"--relay-hold", 0, 10000, nullptr},
    {"--relay-cr", 0, 10000, nullptr},
    {"--relay-delay", 0, 10000, nullptr},
};

} // namespace

int main(int argc, char **argv)
{
    program_start::prepare();
    command_line::Arguments args;
    if (const std::optional<int> status = command_line::read(PROGRAM, OPTIONS, argc, argv, args))
        return *status;
    if (!args.operands.empty())
        return command_line::refuse(PROGRAM, QStringLiteral("unexpected argument %1").arg(command_line::text(args.operands[0])));
    RecorderSimConfig cfg;
    long long cardBytes = 4096;
    long long claim = -1;
    int relayHoldMs = -1;
    int relayDelayMs = 0;
    LineHoldRelay::Hold relayHold = LineHoldRelay::Hold::AfterLineEnd;
    for (const NumberOption &n : NUMBERS) {
        const char *text = args.value(n.name);
        if (!text)
            continue;
        const std::optional<long long> v = command_line::number(text, n.min, n.max);
        if (!v)
            return command_line::refuse(PROGRAM, QStringLiteral("%1 wants a whole number from %2 to %3, not \"%4\"")
                                                     .arg(QString::fromLatin1(n.name))
                                                     .arg(n.min)
                                                     .arg(n.max)
                                                     .arg(command_line::text(text)));
        if (n.field)
            cfg.*n.field = int(*v);
        else if (std::strcmp(n.name, "--card") == 0)
            cardBytes = *v;
        else if (std::strcmp(n.name, "--relay-hold") == 0)
            relayHoldMs = int(*v);
        else if (std::strcmp(n.name, "--relay-cr") == 0) {
            relayHoldMs = int(*v);
            relayHold = LineHoldRelay::Hold::AtCarriageReturn;
        }
        else if (std::strcmp(n.name, "--relay-delay") == 0)
            relayDelayMs = int(*v);
        else
            claim = *v;
    }
    if (int(args.has("--pad-texts")) + int(args.has("--nul-texts")) + int(args.has("--short-texts")) > 1)
        return command_line::refuse(PROGRAM, QStringLiteral("--pad-texts, --nul-texts and --short-texts exclude each other"));
    if (args.has("--relay-hold") && args.has("--relay-cr"))
        return command_line::refuse(PROGRAM, QStringLiteral("--relay-hold and --relay-cr exclude each other: one relay"));
    // A delay alone is a relay that holds nothing after a line end.
    if (args.has("--relay-delay") && relayHoldMs < 0)
        relayHoldMs = 0;
    if (args.has("--garbage-cr"))
        cfg.garbage = QByteArray("x\rx");
    cfg.padTexts = !args.has("--short-texts");
    if (args.has("--nul-texts"))
        cfg.textFill = '\0';
    const RecorderSimulator::Link link = args.has("--tcp") ? RecorderSimulator::Link::Tcp : RecorderSimulator::Link::Pty;
    for (const char *tcpOnly : {"--port", "--relay-hold", "--relay-cr", "--relay-delay"})
        if (args.has(tcpOnly) && link != RecorderSimulator::Link::Tcp)
            return command_line::refuse(PROGRAM, QStringLiteral("%1 serves on TCP: it needs --tcp").arg(QString::fromLatin1(tcpOnly)));
    cfg.card = RecorderSimulator::makeCard(uint32_t(cardBytes));
    if (claim >= 0 && cfg.card.size() >= 12)
        RecorderSimulator::setClaimedLength(cfg.card, uint32_t(claim));
    // No pseudo-terminal or socket to be had: said on stderr, status 1, rather than an abort.
    // With a relay, the port asked for is the relay's: the address a user names is the one in front.
    const int relayPort = relayHoldMs >= 0 ? std::exchange(cfg.tcpPort, 0) : 0;
    std::unique_ptr<RecorderSimulator> made;
    std::unique_ptr<LineHoldRelay> relay;
    try {
        made = std::make_unique<RecorderSimulator>(link, cfg);
        if (relayHoldMs >= 0)
            relay = std::make_unique<LineHoldRelay>(made->portName(), relayHoldMs, relayHold, relayPort, relayDelayMs);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "recsim: %s\n", e.what());
        return 1;
    }
    RecorderSimulator &sim = *made;
    std::printf("%s\n", (relay ? relay->portName() : sim.portName()).toLocal8Bit().constData());
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    std::fputs(sim.received().toHex(' ').constData(), stderr);
    return 0;
}
