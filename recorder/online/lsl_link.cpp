// The stream link through the run-time loaded library. The function types below are this program's own
// description of the 13 entry points it calls.
#include "recorder/online/lsl_link.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/arrays.h"

#include "engine/TCL_structs.h"
#include "engine/timebase.h"
#include "recorder/online/online_engine.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <vector>

// Connects the recorder to lab streaming layer through a library loaded at run time. InitLSL_WIN
// must succeed first, since the other functions do nothing until lib.bound is set. LSL_CMD serves
// the receiving side: it finds a named stream, opens it, pulls samples into a script array and
// closes it. The sending side is separate: an outlet is created from the online channel setup, fed
// one scaled frame at a time and destroyed. The handles of both directions are kept in file
// variables between calls.
const char *const LSL_LIBRARY = "liblsl32.so";

namespace {

using Handle = void *;
using push_sample_f_t = int (*)(Handle outlet, const float *data);
using destroy_outlet_t = void (*)(Handle outlet);
using create_streaminfo_t = Handle (*)(const char *name, const char *type, int channels, double rate, int format,
                                       const char *source);
using get_desc_t = Handle (*)(Handle info);
using append_child_value_t = Handle (*)(Handle node, const char *name, const char *value);
using append_child_t = Handle (*)(Handle node, const char *name);
using create_outlet_t = Handle (*)(Handle info, int chunk, int maxBuffered);
using resolve_byprop_t = int (*)(Handle *results, unsigned capacity, const char *prop, const char *value,
                                 int minimum, double timeout);
using create_inlet_t = Handle (*)(Handle info, int maxBuffer, int maxChunk, int recover);
using open_stream_t = void (*)(Handle inlet, double timeout, int32_t *ec);
using destroy_inlet_t = void (*)(Handle inlet);
using get_channel_count_t = int (*)(Handle info);
using pull_sample_d_t = double (*)(Handle inlet, double *buffer, int count, double timeout, int32_t *ec);

// The pointers may be called only while bound is true; after a failed bind some of them can be set
// and others null.
struct Library {
    void *so = nullptr;
    push_sample_f_t push_sample_f = nullptr;
    destroy_outlet_t destroy_outlet = nullptr;
    create_streaminfo_t create_streaminfo = nullptr;
    get_desc_t get_desc = nullptr;
    append_child_value_t append_child_value = nullptr;
    append_child_t append_child = nullptr;
    create_outlet_t create_outlet = nullptr;
    resolve_byprop_t resolve_byprop = nullptr;
    create_inlet_t create_inlet = nullptr;
    open_stream_t open_stream = nullptr;
    destroy_inlet_t destroy_inlet = nullptr;
    get_channel_count_t get_channel_count = nullptr;
    pull_sample_d_t pull_sample_d = nullptr;
    bool bound = false;
} lib;

// Must agree with the float element type of sample and with the push function used.
constexpr int FORMAT_FLOAT32 = 1;
// The library's error code of a wait whose time ran out.
constexpr int32_t LSL_TIMEOUT_ERROR = -1;

// After a round of a wait that found nothing: true when the stop chord ends the wait, and the run with it.
bool stopped_between_rounds()
{
    if (!stop_chord_held())
        return false;
    stop_run_by_chord();
    return true;
}

Handle outlet = nullptr;
Handle lsl_info = nullptr;
Handle lsl_ninlet = nullptr;
// 0 is no open stream, 1 is opened with the target array not yet sized, 2 is sized and delivering.
int lsl_stream_open = 0;
// Holds one outgoing frame. Its length is set when the outlet is created and limits what
// lsl_push_frame writes.
std::vector<float> sample;

template <typename T>
bool bind(T &slot, const char *name)
{
    // A missing symbol gives null and so false, which ends the chain of binds in InitLSL_WIN.
    slot = reinterpret_cast<T>(dlsym(lib.so, name));
    return slot != nullptr;
}

QByteArray field_text(const char *field, size_t size, int keep)
{
    // A field filled to its full width has no terminating zero, so the search is bounded by size.
    // The returned copy is terminated and holds at most keep bytes.
    return QByteArray(field, int(std::min<size_t>(strnlen(field, size), size_t(keep))));
}

} // namespace

int InitLSL_WIN()
{
    // A library that loaded but lacks a symbol stays open in lib.so; the next call tries only the
    // binding again.
    if (!lib.bound) {
        if (!lib.so)
            lib.so = dlopen(LSL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        lib.bound = lib.so && bind(lib.push_sample_f, "lsl_push_sample_f") &&
                    bind(lib.destroy_outlet, "lsl_destroy_outlet") &&
                    bind(lib.create_streaminfo, "lsl_create_streaminfo") && bind(lib.get_desc, "lsl_get_desc") &&
                    bind(lib.append_child_value, "lsl_append_child_value") &&
                    bind(lib.append_child, "lsl_append_child") && bind(lib.create_outlet, "lsl_create_outlet") &&
                    bind(lib.resolve_byprop, "lsl_resolve_byprop") && bind(lib.create_inlet, "lsl_create_inlet") &&
                    bind(lib.open_stream, "lsl_open_stream") && bind(lib.destroy_inlet, "lsl_destroy_inlet") &&
                    bind(lib.get_channel_count, "lsl_get_channel_count") &&
                    bind(lib.pull_sample_d, "lsl_pull_sample_d");
    }
    if (!lib.bound) {
        if (tcle)
            tcle->Print(QStringLiteral("lab streaming layer not loaded\n"));
        return 0;
    }
    return 1;
}

// The command bits are tested from the lowest up and only the first one set is carried out, so 6
// opens a stream and does not close it. Success, an unbound library and a command without a known
// bit all give 0; failures are negative.
int LSL_CMD(uint16_t cmd, int16_t abn, const QString &name)
{
    if (!lib.bound || cmd == 0)
        return 0;
    if (cmd & 1)
        return 0;
    if (cmd & 2) {
        Handle found = nullptr;
        const QByteArray n = name.toUtf8();
        int count = 0;
        // The search has no overall time limit. It runs in short rounds, and between them the stop
        // chord can end it; a result of 0 means that nothing has been found yet.
        while ((count = lib.resolve_byprop(&found, 1, "name", n.constData(), 1, LSL_WAIT_ROUND_SECONDS)) == 0)
            if (stopped_between_rounds())
                return -1;
        if (count != 1 || !found)
            return -1;
        // Kept because the first pull needs it to ask for the channel count.
        lsl_info = found;
        lsl_ninlet = lib.create_inlet(found, 300, 0, 1);
        if (!lsl_ninlet)
            return -2;
        int32_t ec = 0;
        for (;;) {
            ec = 0;
            lib.open_stream(lsl_ninlet, LSL_WAIT_ROUND_SECONDS, &ec);
            // Only the time-out code leads to another round; success and every other error leave
            // the loop.
            if (ec != LSL_TIMEOUT_ERROR)
                break;
            if (stopped_between_rounds())
                return -3;
        }
        if (ec != 0)
            return -3;
        lsl_stream_open = 1;
        return 0;
    }
    if (cmd & 4) {
        if (!lsl_ninlet)
            return -1;
        lib.destroy_inlet(lsl_ninlet);
        lsl_ninlet = nullptr;
        // Further pulls are refused with -1 until a stream is opened again.
        lsl_stream_open = 0;
        return 0;
    }
    if (cmd & 8) {
        if (!lsl_stream_open || !lsl_ninlet)
            return -1;
        if (abn < 1 || abn > NUM_ABUFFERS)
            return -2;
        ABUFF &a = abuffers[abn - 1];
        // Done once per opened stream: the array is resized to one element per channel, so a
        // stream of 8 channels gives 8 elements. State 2 then makes later pulls skip this.
        if (lsl_stream_open == 1) {
            const int channels = lsl_info ? lib.get_channel_count(lsl_info) : 0;
            if (channels <= 0)
                return -3;
            if (!redefine_elements(a, uint32_t(channels)))
                return -3;
            std::fill(a.ADRESS, a.ADRESS + a.SIZE, 0.0);
            lsl_stream_open = 2;
        }
        if (!a.ADRESS || a.SIZE == 0)
            return -3;
        // A round without a sample gives the time stamp 0 (or the time-out code); a lost stream fails.
        for (;;) {
            int32_t ec = 0;
            // The sample is written straight into the script array, so the count passed must be
            // the array's real size.
            const double t = lib.pull_sample_d(lsl_ninlet, a.ADRESS, int(a.SIZE), LSL_WAIT_ROUND_SECONDS, &ec);
            if (ec != 0 && ec != LSL_TIMEOUT_ERROR)
                return -3;
            if (ec == 0 && t != 0.0)
                return 0;
            if (stopped_between_rounds())
                return -3;
        }
    }
    return 0;
}

void lsl_create_outlet_for_online()
{
    // An outlet that already exists is kept, so a changed channel setup takes effect only after
    // lsl_destroy_online_outlet.
    if (!lib.bound || outlet)
        return;
    const int n = numchans;
    Handle info = lib.create_streaminfo("Gostrawe", "universal", n, std::trunc(used_samplerate), FORMAT_FLOAT32,
                                        "977cxvq3795");
    if (!info)
        return;
    Handle desc = lib.get_desc(info);
    if (desc) {
        lib.append_child_value(desc, "manufacturer", "Halver-Ostrika");
        Handle chans = lib.append_child(desc, "channels");
        for (int i = 0; i < n && chans; ++i) {
            // A channel number outside the table falls back to channel 0; lsl_push_frame uses the
            // same rule, so labels and values stay matched.
            const CHANPAR &cp = olpars[chnum[i] < NUM_CHANNELS ? chnum[i] : 0];
            Handle ch = lib.append_child(chans, "channel");
            if (!ch)
                continue;
            // The temporary text lives until the end of the full statement, so the pointer is
            // valid throughout the call.
            lib.append_child_value(ch, "label", field_text(cp.CHN_NAME, sizeof cp.CHN_NAME, 7).constData());
            lib.append_child_value(ch, "unit", field_text(cp.CHN_UNIT, sizeof cp.CHN_UNIT, 3).constData());
            lib.append_child_value(ch, "type", "universal");
        }
    }
    outlet = lib.create_outlet(info, 0, 30);
    // At least one element is allocated, so even an empty channel list has storage behind data().
    sample.assign(size_t(std::max(n, 1)), 0.0f);
}

void lsl_push_frame(const uint16_t *words, int n)
{
    if (!outlet || !lib.bound)
        return;
    // The library reads as many floats as the outlet has channels. With a shorter n the remaining
    // elements keep the values of the frame before.
    n = std::min<int>(n, int(sample.size()));
    for (int i = 0; i < n; ++i) {
        const CHANPAR &cp = olpars[chnum[i] < NUM_CHANNELS ? chnum[i] : 0];
        const double factor = cp.CHN_DIVF ? double(cp.CHN_MULF) / cp.CHN_DIVF : 1.0;
        // The difference is cut to 16 bits and then read as signed: with offset 0x8000, word
        // 0x8010 gives 16 and word 0x7FF0 gives -16. With multiplier 1 and divisor 2 they are sent
        // as 8 and -8; a zero divisor means factor 1.
        sample[size_t(i)] = float(factor * int16_t(uint16_t(words[i] - cp.CHN_OFFSET)));
    }
    lib.push_sample_f(outlet, sample.data());
}

void lsl_destroy_online_outlet()
{
    if (outlet && lib.bound)
        lib.destroy_outlet(outlet);
    // Clearing the handle makes lsl_push_frame return at once and lets the next online start
    // create a new outlet.
    outlet = nullptr;
}

void reset_lsl()
{
    // Only the variables are cleared and the library is not called. It stays loaded and bound, so
    // a later InitLSL_WIN has nothing to repeat.
    outlet = nullptr;
    lsl_info = nullptr;
    lsl_ninlet = nullptr;
    lsl_stream_open = 0;
    lsl = 0;
}
