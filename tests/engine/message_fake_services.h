// A recording fake for what the array, timer and message statements reach outside the engine: a fake
// subsystem registered through the extension point, which answers the engine's questions and takes the
// statements the engine only stands in for.
#pragma once

#include "engine/TCL_structs.h"
#include "engine/extension.h"

#include <QStringList>

#include <vector>

// Registers a fake extension for as long as the object lives, so that what a script or the engine
// asks for lands in containers a test can inspect. Statement handlers read their operands through
// num and str and log one text line each; the engine queries log, push or count what they are
// given, and some answer from fields the test sets. The lambdas capture nothing and share their
// state through the static active pointer, so only one object may live at a time.
struct FakeStatementServices {
    static inline FakeStatementServices *active = nullptr;
    QStringList calls;
    std::vector<double> mailbox = std::vector<double>(1040, 0.0);
    bool mailboxPresent = true;
    int ipcReturns = 0;
    std::vector<int32_t> bitbangs;
    std::vector<int32_t> handshakes;
    int32_t loadResult = 0, sendResult = 0;

    FakeStatementServices()
    {
        // Set before registering, so that no handler runs while active is null; the destructor
        // undoes the two steps in reverse order.
        active = this;
        register_extension(registration());
    }
    ~FakeStatementServices()
    {
        unregister_extension("fake-statements");
        active = nullptr;
    }

    // ---- The fake subsystem ----
    static void log(const QString &s) { active->calls << s; }
    static double num(TCL_EXECUTE &ex, PC_P &ic) { return ex.getnum(ic); }
    static QString str(TCL_EXECUTE &ex, PC_P &ic) { return ex.getstr(ic); }

    static EngineExtension registration()
    {
        EngineExtension e;
        e.name = "fake-statements";
        // The statements the engine stands in for, recording the operands they read, in program order.
        e.statements = [](HandlerTable &t) {
            t[I_COPT] = [](TCL_EXECUTE &ex, PC_P &ic) {
                // Each read moves ic on, so the operands must be read in program order. Separate
                // initializers fix that order; calls inside one argument list could run in any
                // order.
                const double c = num(ex, ic), k = num(ex, ic);
                const QString s = str(ex, ic);
                const double x = num(ex, ic), y = num(ex, ic);
                log(QStringLiteral("copt %1 %2 %3 %4 %5").arg(c).arg(k).arg(s).arg(x).arg(y));
            };
            t[I_USERDATA] = [](TCL_EXECUTE &ex, PC_P &ic) { log(QStringLiteral("userdata %1").arg(num(ex, ic))); };
            t[I_HELP] = [](TCL_EXECUTE &ex, PC_P &ic) {
                QString line = QStringLiteral("help ") + str(ex, ic);
                for (int i = 0; i < 5; ++i)
                    line += QStringLiteral(" %1").arg(num(ex, ic));
                log(line);
            };
            t[I_SYSTEM] = [](TCL_EXECUTE &ex, PC_P &ic) {
                const QString f = str(ex, ic), p = str(ex, ic);
                // The two-string form of arg fills both places in one pass, so a percent sign with
                // a digit inside f stays as it is.
                log(QStringLiteral("launch %1|%2").arg(f, p));
            };
            t[I_DSEND] = [](TCL_EXECUTE &ex, PC_P &ic) {
                const QString f = str(ex, ic);
                const double k = num(ex, ic);
                log(QStringLiteral("dsend %1 %2").arg(f).arg(k));
                // The call is logged first, so a test still sees the operands of a send that
                // fails. Any nonzero sendResult counts as a failure.
                if (active->sendResult != 0)
                    ex.fail(RT_IO_ERROR);
            };
        };
        e.beforeMessage = [](TCL_EXECUTE &) { log(QStringLiteral("order")); };
        e.queries.setChannelExternalValue = [](uint16_t ch, double v) {
            log(QStringLiteral("channel %1 %2").arg(ch).arg(v));
        };
        e.queries.loadZddChan = [](uint16_t ch, uint32_t offset, ABUFF &a) -> int16_t {
            log(QStringLiteral("zddchan %1 %2 %3").arg(ch).arg(offset).arg(a.SIZE));
            return int16_t(active->loadResult);
        };
        e.queries.shand2 = [](int32_t flags) { active->handshakes.push_back(flags); };
        e.queries.bitbang = [](uint16_t command) {
            active->bitbangs.push_back(command);
            return 0;
        };
        e.queries.playSoundFile = [](const QString &path, int16_t slot, double volume) {
            log(QStringLiteral("soundfile %1 %2 %3").arg(path).arg(slot).arg(volume));
            return 0;
        };
        // This points into the vector itself, so writes through it show up in mailbox, and
        // resizing the vector would leave an earlier pointer dangling.
        e.queries.ipcValueBlock = [] { return active->mailboxPresent ? active->mailbox.data() : nullptr; };
        e.queries.Return_IPC_Memory = [] { ++active->ipcReturns; };
        return e;
    }
};
