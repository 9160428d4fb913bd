// A recording stand-in for the services the array, timer and message statements call.
#pragma once

#include "engine/TCL_structs.h"
#include "engine/dialog_services.h"
#include "engine/services.h"

#include <QStringList>

#include <vector>

// The bit-bang outputs and the mailbox hand-back live in the run's own services.
struct FakeRunServices : services::Recorder, services::Devices {
    std::vector<int32_t> bitbangs;
    int ipcReturns = 0;
    FakeRunServices()
    {
        services::setRecorder(this);
        services::setDevices(this);
    }
    ~FakeRunServices() override
    {
        services::setRecorder(nullptr);
        services::setDevices(nullptr);
    }
    int bitbang(uint16_t command) override
    {
        bitbangs.push_back(command);
        return 0;
    }
    void Return_IPC_Memory() override { ++ipcReturns; }
};

struct FakeStatementServices : StatementServices {
    FakeRunServices run;
    QStringList calls;
    std::vector<double> mailbox = std::vector<double>(1040, 0.0);
    bool mailboxPresent = true;
    std::vector<int32_t> handshakes;
    int32_t loadResult = 0, sendResult = 0;
    double version = 3.5;

    FakeStatementServices() { install_statement_services(this); }
    ~FakeStatementServices() override { install_statement_services(nullptr); }

    double appVersion() override { return version; }
    void showHelp(const QString &source, bool literal, int x, int y, int w, int h, int size) override
    {
        calls << QStringLiteral("help %1 %2 %3 %4 %5 %6 %7")
                     .arg(source).arg(literal).arg(x).arg(y).arg(w).arg(h).arg(size);
    }
    void runUserData(uint8_t config) override { calls << QStringLiteral("userdata %1").arg(config); }
    void orderWindowsForMessage() override { calls << QStringLiteral("order"); }
    void setControlOptions(int16_t c, int16_t k, const QString &t, double x, double y) override
    {
        calls << QStringLiteral("copt %1 %2 %3 %4 %5").arg(c).arg(k).arg(t).arg(x).arg(y);
    }
    void setChannelExternalValue(uint16_t ch, double v) override
    {
        calls << QStringLiteral("channel %1 %2").arg(ch).arg(v);
    }
    int16_t loadZddChan(uint16_t ch, uint32_t offset, ABUFF &a) override
    {
        calls << QStringLiteral("zddchan %1 %2 %3").arg(ch).arg(offset).arg(a.SIZE);
        return int16_t(loadResult);
    }
    int32_t sendDefFile(const QString &path, int32_t flags) override
    {
        calls << QStringLiteral("dsend %1 %2").arg(path).arg(flags);
        return sendResult;
    }
    void shand2(int32_t flags) override { handshakes.push_back(flags); }
    void playSoundIndex(int16_t code, double volume) override
    {
        calls << QStringLiteral("sound %1 %2").arg(code).arg(volume);
    }
    int32_t playSoundFile(const QString &path, int16_t slot, double volume) override
    {
        calls << QStringLiteral("soundfile %1 %2 %3").arg(path).arg(slot).arg(volume);
        return 0;
    }
    void beep() override { calls << QStringLiteral("beep"); }
    double *ipcValueBlock() override { return mailboxPresent ? mailbox.data() : nullptr; }
    void shExecute(const QString &f, const QString &p) override
    {
        calls << QStringLiteral("launch %1|%2").arg(f, p);
    }
};
