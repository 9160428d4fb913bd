// Recording fakes for what the array, timer and message statements reach outside the engine: the
// engine's own file seam (number files, text tables) and a fake subsystem registered through the
// extension point, which answers the engine's questions and takes the statements the engine only
// stands in for.
#pragma once

#include "engine/TCL_structs.h"
#include "engine/dialog_services.h"
#include "engine/extension.h"

#include <QStringList>

#include <vector>

struct FakeStatementServices : StatementServices {
    static inline FakeStatementServices *active = nullptr;
    QStringList calls;
    std::vector<double> mailbox = std::vector<double>(1040, 0.0);
    bool mailboxPresent = true;
    int ipcReturns = 0;
    std::vector<int32_t> bitbangs;
    std::vector<int32_t> handshakes;
    int32_t loadResult = 0, sendResult = 0, tableResult = 0;
    // What loadArray writes: the elements it defines.
    std::vector<double> fileValues{4, 5, 6, 7};

    FakeStatementServices()
    {
        active = this;
        install_statement_services(this);
        register_extension(registration());
    }
    ~FakeStatementServices() override
    {
        unregister_extension("fake-statements");
        install_statement_services(nullptr);
        active = nullptr;
    }

    // ---- The engine's file seam ----
    int32_t loadArray(const QString &path, ABUFF &a) override
    {
        calls << QStringLiteral("loadarray %1").arg(path);
        if (loadResult)
            return loadResult;
        delete[] a.ADRESS;
        a.ADRESS = new double[fileValues.size() + 8]();
        a.SIZE = uint32_t(fileValues.size());
        std::copy(fileValues.begin(), fileValues.end(), a.ADRESS);
        return 0;
    }
    int32_t stringtable2array(const QString &path, uint16_t a, uint16_t c, uint16_t lines) override
    {
        calls << QStringLiteral("st2a %1 %2 %3 %4").arg(path).arg(a).arg(c).arg(lines);
        return tableResult;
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
                log(QStringLiteral("launch %1|%2").arg(f, p));
            };
            t[I_DSEND] = [](TCL_EXECUTE &ex, PC_P &ic) {
                const QString f = str(ex, ic);
                const double k = num(ex, ic);
                log(QStringLiteral("dsend %1 %2").arg(f).arg(k));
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
        e.queries.ipcValueBlock = [] { return active->mailboxPresent ? active->mailbox.data() : nullptr; };
        e.queries.Return_IPC_Memory = [] { ++active->ipcReturns; };
        return e;
    }
};
