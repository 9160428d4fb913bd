// The media statements: each reads its operands in program order, checks them and calls the media layer.
#include "devices/media/media_extension.h"

#include "devices/media/capture.h"
#include "devices/media/launch.h"
#include "devices/media/sound_slots.h"
#include "devices/media/sound_stream.h"
#include "devices/media/speech.h"
#include "devices/media/webview.h"

#include "screens/PlainGraph.h"

#include "engine/convert.h"
#include "engine/extension.h"
#include "engine/system_sounds.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include <unistd.h>


namespace {

template <size_t N>
bool read_numbers(TCL_EXECUTE &ex, PC_P &ic, double (&v)[N])
{
    for (double &x : v)
        x = ex.getnum(ic);
    return !ex.rterror;
}

// "Audio error!" with the result as an unsigned decimal, then the run ends with the input/output error.
void audio_error(TCL_EXECUTE &ex, int32_t result)
{
    platform::current().alert(QStringLiteral("Audio error!"), QStringLiteral("Error: %1").arg(uint32_t(result)),
                              {QStringLiteral("OK")});
    ex.fail(RT_IO_ERROR);
}

// A script array that holds data, by a number checked as a number (1 .. 100) before it is truncated.
ABUFF *usable_array(double n)
{
    if (!(n >= 1 && n <= NUM_ABUFFERS))
        return nullptr;
    ABUFF &a = abuffers[int(n) - 1];
    return a.SIZE != 0 && a.ADRESS ? &a : nullptr;
}

// PLAY ABF a, rate, b: array a (and b as the right channel when b is above 0) at rate; rate 0 stops,
// a negative rate copies the last buffer into a.
void h_play_abf(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[3];
    if (!read_numbers(ex, ic, v))
        return;
    ABUFF *a = usable_array(v[0]);
    if (!a) {
        ex.fail(RT_PARAM_ERROR);
        return;
    }
    const ABUFF *b = nullptr;
    if (!(v[2] <= 0)) {
        b = usable_array(v[2]);
        if (!b || b->SIZE != a->SIZE) {
            ex.fail(RT_PARAM_ERROR);
            return;
        }
    }
    const int32_t r = sound::PlayBuffer(a->ADRESS, b ? b->ADRESS : nullptr, a->SIZE, v[1]);
    if (r)
        audio_error(ex, r);
}

// START AREC a, rate, unused: records into array a; a below 1 only feeds the level buffer.
void h_start_arec(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[3];
    if (!read_numbers(ex, ic, v))
        return;
    if (v[0] > NUM_ABUFFERS) {
        ex.fail(RT_PARAM_ERROR);
        return;
    }
    int32_t r;
    if (trunc32(v[0]) < 1) {
        r = sound::RecordAudio(nullptr, 0, v[1]);
    } else {
        ABUFF *a = usable_array(v[0]);
        if (!a) {
            ex.fail(RT_PARAM_ERROR);
            return;
        }
        r = sound::RecordAudio(a->ADRESS, a->SIZE, v[1]);
    }
    if (r)
        audio_error(ex, r);
}

void h_stop_arec(TCL_EXECUTE &, PC_P &)
{
    sound::RecordAudio(nullptr, 0, 0);
}

// PLAY BEEP frequency, loudness, waveform.
void h_play_beep(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[3];
    if (!read_numbers(ex, ic, v))
        return;
    const int32_t r = sound::PlayBeep(v[0], v[1], v[2]);
    if (r)
        audio_error(ex, r);
}

// SET GSVOL left, right: percent, each held to 0 .. 100, as the output volume of the default device (a
// word per channel, 100 percent = 65535). Without a sound device nothing plays and the run goes on.
void h_set_gsvol(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[2];
    if (!read_numbers(ex, ic, v))
        return;
    uint32_t words[2];
    for (int i = 0; i < 2; ++i) {
        const double percent = std::isnan(v[i]) ? 0.0 : std::clamp(v[i], 0.0, 100.0);
        words[i] = uint32_t(percent / 100.0 * 65535.0);
    }
    sound::SetWaveOutVolume(words[0] | (words[1] << 16));
}

void h_set_brate(TCL_EXECUTE &ex, PC_P &ic)
{
    const double rate = ex.getnum(ic);
    if (!ex.rterror)
        sound::SetBrate(rate);
}

// PLAY SOUND name, volume, slot: slot exactly 0 plays the system sound "Frog" at |volume| percent; otherwise slot 1 .. 32
// plays the file (an empty name only stops the slot).
void h_play_sound(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double volume = ex.getnum(ic);
    const double slot = ex.getnum(ic);
    if (ex.rterror)
        return;
    if (slot == 0) {
        play_system_sound(0, std::fabs(volume));
        return;
    }
    const int32_t n = trunc32(slot);
    if (n < 1 || n > sound_slots::NUM_SLOTS) {
        ex.fail(RT_INDEX_ERROR);
        return;
    }
    const QString path = name.isEmpty() ? QString() : ex.ConstructPath(name);
    if (sound_slots::PlaySound(path, n, std::fabs(volume)) != 0)
        ex.fail(RT_FILE_ERROR);
}

void h_stop_sound(TCL_EXECUTE &ex, PC_P &ic)
{
    const int32_t n = trunc32(ex.getnum(ic));
    if (ex.rterror)
        return;
    if (n < 1 || n > sound_slots::NUM_SLOTS) {
        ex.fail(RT_INDEX_ERROR);
        return;
    }
    sound_slots::StopSound(n);
}

void h_speak(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString text = ex.getstr(ic);
    if (!ex.rterror)
        speech::W32Speak(text);
}

void h_launch(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString program = ex.getstr(ic);
    const QString parameters = ex.getstr(ic);
    if (!ex.rterror)
        launch::ShExecute(program, parameters);
}

QWidget *view_window(TCL_EXECUTE &ex)
{
    PlainGraph *view = current_view(ex);
    QWidget *w = view ? view->mywindow.data() : nullptr;
    return w ? w : qobject_cast<QWidget *>(ex.window1);
}

// START VREC / VREC2 name, x, y, w, h, device, coding and four numbers without effect. VREC starts
// nothing for a name beginning with "-" or "+".
template <bool prefixTest>
void h_start_vrec(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    double v[10];
    if (ex.rterror || !read_numbers(ex, ic, v))
        return;
    int16_t x = trunc16(v[0]), y = trunc16(v[1]), w = trunc16(v[2]), h = trunc16(v[3]);
    if (PlainGraph *view = current_view(ex))
        view->Transform_Pos(x, y, w, h);
    if (prefixTest && (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('+'))))
        return;
    const QString path = name.isEmpty() ? QString() : ex.ConstructPath(name);
    capture::StartCapture(x, y, w, h, view_window(ex), path, trunc16(v[5]), int16_t(trunc16(v[4]) & 7));
}

void h_stop_vrec(TCL_EXECUTE &, PC_P &)
{
    capture::StopCapture();
}

// START SREC name, x, y, w, h, screen, coding, alpha: no screen recorder is installed, so the operands are
// read (the name expanded as a script path) and nothing is recorded.
void h_start_srec(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    double v[7];
    if (ex.rterror || !read_numbers(ex, ic, v))
        return;
    (void)ex.ConstructPath(name);
}

// STOP SREC: no screen recorder runs, so there is nothing to stop.
void h_stop_srec(TCL_EXECUTE &, PC_P &)
{
}

// WEBVIEW x, y, w, h, address (the address is not a script path).
void h_webview(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[4];
    if (!read_numbers(ex, ic, v))
        return;
    const QString url = ex.getstr(ic);
    if (!ex.rterror)
        webview::WebViewTest(v[0], v[1], v[2], v[3], url, view_window(ex));
}

// MLVL1 = v, MLVL2 = v: movie sound levels have no channel to set; the value is evaluated.
void h_mlvl(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.rd16(ic);
    ex.getnum(ic);
}

// MOV2MP4 name, number: no conversion is offered; the operands are evaluated.
void h_mov2mp4(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.getstr(ic);
    ex.getnum(ic);
}

// MAKEMOVIE n, name, p1, p2: no movie maker is installed, so nothing is made and nothing fails.
void h_makemovie(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.getnum(ic);
    ex.getstr(ic);
    ex.getnum(ic);
    ex.getnum(ic);
}

void statements(HandlerTable &t)
{
    t[I_MLVL1_R] = h_mlvl;
    t[I_MLVL2_R] = h_mlvl;
    t[I_MOV2MP4] = h_mov2mp4;
    t[I_MMOVIE] = h_makemovie;
    t[I_SPEAK] = h_speak;
    t[I_SYSTEM] = h_launch;
    t[I_WEB] = h_webview;
}

void second_keywords(SecondKeywordTable &t)
{
    t.set(I_PLAY, I_ABF, h_play_abf);
    t.set(I_PLAY, I_BEEP, h_play_beep);
    t.set(I_PLAY, I_SOUND, h_play_sound);
    t.set(I_STOP, I_SOUND, h_stop_sound);
    t.set(I_START, I_AREC, h_start_arec);
    t.set(I_STOP, I_AREC, h_stop_arec);
    t.set(I_SET, I_BRATE, h_set_brate);
    t.set(I_SET, I_GSVOL, h_set_gsvol);
    t.set(I_START, I_SREC, h_start_srec);
    t.set(I_STOP, I_SREC, h_stop_srec);
    t.set(I_START, I_VREC, h_start_vrec<true>);
    t.set(I_START, I_VREC2, h_start_vrec<false>);
    t.set(I_STOP, I_VREC, h_stop_vrec);
    t.set(I_STOP, I_VREC2, h_stop_vrec);
}

void run_start(TCL_EXECUTE &)
{
    capture::InitCaptureEngine();
}

// The end of a run: the capture and speech stop, the tone or sample stream stops (before the engine frees
// the arrays it may read), the sound slots fall silent, the HTML views close.
void run_end(TCL_EXECUTE &)
{
    capture::StopCapture();
    capture::ExitCaptureEngine();
    speech::stop();
    sound::PlayBeep(0, 0, 0);
    sound_slots::StopAll();
    webview::CloseAll();
}

bool sound_playing(int slot)
{
    return slot == 0 ? sound::IsPlaying() != 0 : sound_slots::isPlaying(slot);
}

int32_t play_sound_file(const QString &path, int16_t slot, double volume)
{
    return sound_slots::PlaySound(path, slot, std::fabs(volume));
}

} // namespace

void register_media_extension()
{
    // The HTML view draws through OpenGL contexts shared with the application's: a widget application
    // made after the registration (tclrun's) is created with sharing on; the workbench sets it itself.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The browser engine refuses to start its sandboxed helper processes for the root user; run as root
    // (containers, test machines) the HTML view runs them unsandboxed rather than showing nothing.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    EngineExtension e;
    e.name = "media";
    e.statements = statements;
    e.secondKeywords = second_keywords;
    e.runStart = run_start;
    e.runEnd = run_end;
    e.queries.soundPlaying = sound_playing;
    e.queries.playSoundFile = play_sound_file;
    e.queries.releasingArray = sound::releasing_array;
    register_extension(e);
}
