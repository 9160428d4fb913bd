// The service terminal without a recorder, for the fuzz targets of its HEX reader, image builder and line
// input: a port that is open but never answers, a clock that jumps to every time waited for, a screen
// that keeps only its length, and a configuration whose default path stays the target's own folder.
#pragma once

#include "recorder/tools/terminal.h"

#include <QString>
#include <QStringList>

#include <algorithm>

class SilentPort : public rtools::TerminalPort {
public:
    bool open(const QString &) override { return true; }
    void close() override {}
    void setBaud(int) override {}
    int32_t waiting() override { return 0; }
    int32_t read(uint8_t *, int32_t) override { return 0; }
    void write(const QByteArray &) override {}
    void skip() override {}
    int32_t identify() override { return -1; }
    void setClock() override {}
};

class JumpingClock : public rtools::TerminalClock {
public:
    double nowUs() override { return t += 1000; }
    void sleepUntilUs(double us) override { t = std::max(t, us); }
    double t = 1e6;
};

class LengthView : public rtools::TerminalView {
public:
    void append(const QString &text) override { length_ += text.size(); }
    void setText(const QString &text) override { length_ = text.size(); }
    qsizetype length() const override { return length_; }

private:
    qsizetype length_ = 0;
};

// Path changes are taken and forgotten: every file the terminal names lies in the fixed folder.
class FixedConfig : public rtools::TerminalConfig {
public:
    explicit FixedConfig(const QString &folder) : folder_(folder) {}
    QString progpath() const override { return folder_; }
    void setProgpath(const QString &) override {}
    QString progpath1() const override { return folder_ + QStringLiteral("/in.hex"); }
    void setProgpath1(const QString &) override {}
    void save() override {}
    QStringList refreshSerialList() override { return {}; }
    QString sport1() const override { return QString(); }
    int maxbaud() const override { return 0; }

private:
    QString folder_;
};

struct TerminalRig {
    explicit TerminalRig(const QString &folder) : config(folder) { term.setUp(QString()); }
    SilentPort port;
    JumpingClock clock;
    LengthView view;
    FixedConfig config;
    rtools::Terminal term{port, clock, view, config};
};
