// The OpenGL screen at 1920 x 1080 on an X server with GLX (Xvfb with llvmpipe): frames of the tunnel
// scene (draw, read back, show), frames of 500 lines and 20 texts drawn directly, and one text texture
// made and drawn. Compare the frame rates with glxgears on the same display (bench/README.md).
#include "screens/gl/OpenGLView.h"
#include "bench/bench_widgets.h"

#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct Screen {
    std::unique_ptr<QWidget> window;
    std::unique_ptr<OpenGLView> view;
};

Screen full_hd()
{
    Screen s;
    s.window = std::make_unique<QWidget>();
    s.window->setGeometry(0, 0, 1920, 1080);
    s.window->show();
    s.view = std::make_unique<OpenGLView>(1920, 1080);
    s.view->attach(s.window.get());
    QCoreApplication::processEvents();
    return s;
}

void BM_TunnelFrame(benchmark::State &state)
{
    Screen s = full_hd();
    const double pers[6] = {-1, 1, -0.5625, 0.5625, 1, 20};
    s.view->pers(pers);
    s.view->setup(2, 2, 0);
    int i = 0;
    for (auto _ : state) {
        ogl_scene.ogl_params[2] = double(i % 360); // turning about z, zoom 1
        ogl_scene.ogl_params[4] = 1;
        s.view->DoFlush(1);
        QCoreApplication::processEvents();
        ++i;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TunnelFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_LinesAndTextsFrame(benchmark::State &state)
{
    Screen s = full_hd();
    int i = 0;
    for (auto _ : state) {
        s.view->clr(0, 0, 0.3, 1);
        for (int k = 0; k < 500; ++k) {
            s.view->MoveTo((k * 37 + i) % 1920, (k * 11) % 1080, 0);
            s.view->LineTo((k * 53) % 1920, (k * 29 + i) % 1080, 0, uint16_t(k % 56), 1);
        }
        for (int k = 0; k < 20; ++k)
            s.view->Text(QStringLiteral("Text %1").arg(k), 40 + 90 * k, 500, 18, 0, 0, 7, 2, 0, 0);
        s.view->DoFlush(1);
        QCoreApplication::processEvents();
        ++i;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinesAndTextsFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// One OGL_TEXT: the text rendered, uploaded as a texture, drawn and the texture deleted.
void BM_TextTexture(benchmark::State &state)
{
    Screen s = full_hd();
    s.view->clr(0, 0, 0, 1);
    int i = 0;
    for (auto _ : state) {
        s.view->Text(QStringLiteral("Stimulus %1").arg(i % 100), 100, 100, 24, 0, 0, 7, 2, 0, 0);
        ++i;
    }
}
BENCHMARK(BM_TextTexture)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fputs("bench_opengl needs an X display with GLX (xvfb-run)\n", stderr);
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return run_widget_benchmarks(argc, argv);
}
