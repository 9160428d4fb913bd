// Shared helpers of the screen tests: the offscreen application, pixel reading, scripts run through the
// real compiler and interpreter with the screens registered, and the independent readers of written files.
#pragma once

#include "platform/HeadlessPlatform.h"
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/timers.h"
#include "screens/PlainGraph.h"
#include "screens/controls/controls.h"
#include "screens/screen_model.h"
#include "screens/screens_library.h"
#include "tests/support/FileOracle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// The colour of an image pixel as 0..255 components.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &) const = default;
};
inline std::ostream &operator<<(std::ostream &os, const Rgb &c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}
inline Rgb pixel(const QImage &img, int x, int y)
{
    const QColor c = img.pixelColor(x, y);
    return {c.red(), c.green(), c.blue()};
}
// A table entry as the 8-bit colour a painter writes.
inline Rgb entry_rgb(const PlainGraph &v, int index)
{
    const QColor c = v.entry(uint16_t(index));
    return {c.red(), c.green(), c.blue()};
}
inline bool near(const Rgb &a, const Rgb &b, int tol = 2)
{
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}
inline const Rgb WHITE{255, 255, 255};

// Whether any pixel of a rectangle differs from a colour.
inline bool any_not(const QImage &img, const QRect &r, const Rgb &c)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && !(pixel(img, x, y) == c))
                return true;
    return false;
}

// A view without a window, cleared to white, as a new screen is.
inline std::unique_ptr<PlainGraph> white_view(int w, int h)
{
    auto v = std::make_unique<PlainGraph>(w, h);
    v->DefColtab();
    v->ClrScreen(7);
    return v;
}

// A script run: the headless platform, the screens registered, one interpreter per run.
class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine_reset();
        timers_reset();
        screens_reset();
        platform::install(&headless);
        register_screens_extension();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        screens_reset();
        platform::install(nullptr);
    }
    // Compiles and runs a script with the temporary folder as home; returns the run's error code, or -1
    // when it does not compile.
    int run(const QString &text)
    {
        exe = std::make_unique<TCL_EXECUTE>();
        exe->homepath = dir.path();
        QDir::setCurrent(dir.path());
        {
            TCL_COMPILER compiler;
            if (compiler.compile(text, exe.get()) != 0)
                return -1;
        }
        exe->tcl_execute(0);
        return exe->rterror;
    }
    QString file(const QString &name) const { return dir.filePath(name); }
    // A picture file of one colour in the temporary folder.
    void picture(const QString &name, int w, int h, QColor colour) const
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        ASSERT_TRUE(img.save(file(name))) << name.toStdString();
    }
    // What the script printed, with the decimal comma of the run-start settings read as a point.
    QString printed() const { return QString(headless.printed).replace(u',', u'.'); }

    platform::HeadlessPlatform headless;
    QTemporaryDir dir;
    std::unique_ptr<TCL_EXECUTE> exe;
};

// A run whose script waits for controls: once it has printed "go", each run-loop slice that finds no
// report pending (the script waits again) works the next step through the window. reports() is what the
// script printed after "go", line by line.
class SteppedScriptRun : public ScriptRun {
protected:
    void SetUp() override
    {
        ScriptRun::SetUp();
        headless.onRunLoopSlice = [this] {
            QCoreApplication::processEvents();
            if (next < steps.size() && glob_result == 0 && headless.printed.contains(QLatin1String("go"))) {
                steps[next++]();
                QCoreApplication::processEvents();
            }
        };
    }
    void TearDown() override
    {
        headless.onRunLoopSlice = nullptr;
        ScriptRun::TearDown();
    }
    QStringList reports() const
    {
        QStringList lines = printed().split(u'\n', Qt::SkipEmptyParts);
        lines.removeFirst(); // "go"
        return lines;
    }

    std::vector<std::function<void()>> steps;
    size_t next = 0;
};
