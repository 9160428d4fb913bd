// The eye-tracker mailbox and gaze link (see mailbox.h).
//
// Two threads meet here: the kit's callback writes mailbox elements 2 to 13, the first time stamps and
// the log; the main thread carries out the commands. The log and the stream flag are guarded by one lock,
// so command 2 never closes the log under a callback that is writing into it, and a callback that comes
// after it finds the stream stopped. Mailbox elements are stored whole (one 8-byte store each), as the
// script reads them one at a time.
#include "devices/eyetrack/mailbox.h"

#include "devices/eyetrack/c_format.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/whole_file.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

IPC xipc_mem{};
IPC *ipc_mem = nullptr;
uint8_t flt_komma = 0;

namespace {

// The status the gaze link reports when no kit could be bound: the kit's "not supported".
constexpr int STATUS_NO_KIT = 1;
constexpr double MIN_CALIBRATED_WIDTH = 100.0;
// Samples kept while a subscription starts (several seconds at the fastest trackers' rates).
constexpr size_t EARLY_SAMPLES_MAX = 8192;

struct Kit {
    void *library = nullptr;
    tobii_find_all_fn find_all = nullptr;
    tobii_get_display_area_fn get_display_area = nullptr;
    tobii_subscribe_fn subscribe = nullptr;
    tobii_unsubscribe_fn unsubscribe = nullptr;
    tobii_free_eyetrackers_fn free_eyetrackers = nullptr;
    bool bound() const { return find_all && get_display_area && subscribe && unsubscribe; }
};

// The state of the gaze link. At the end of the process a subscription that a script left running is
// ended before the lock and the log go away.
struct GazeLink {
    Kit kit;
    std::mutex lock;             // guards stream, fp, the first time stamps and sample
    bool stream = false;
    FILE *fp = nullptr;
    int64_t first_device_time = 0;
    int64_t first_system_time = 0;
    TobiiResearchGazeData sample{}; // the program's sample record, registered with the subscription
    TobiiResearchEyeTrackers *eyetrackers = nullptr;
    TobiiResearchEyeTracker *tracker = nullptr;
    TobiiResearchDisplayArea display_area{};
    bool subscribed = false;
    // Between the subscription and the start of the stream (the log being opened) samples wait here, so
    // the log misses none of the first ones.
    bool arming = false;
    std::vector<TobiiResearchGazeData> early;

    ~GazeLink() { stop(); }
    void stop()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            stream = false;
            if (fp)
                std::fclose(fp);
            fp = nullptr;
        }
        if (subscribed && kit.unsubscribe)
            kit.unsubscribe(tracker, xgaze_data_callback);
        subscribed = false;
    }
};

GazeLink &link()
{
    static GazeLink l;
    return l;
}

void store(int index, double v)
{
    std::atomic_ref<double>(xipc_mem.array_data[index]).store(v, std::memory_order_relaxed);
}

double load(int index)
{
    return std::atomic_ref<double>(xipc_mem.array_data[index]).load(std::memory_order_relaxed);
}

void write_text(FILE *fp, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), fp);
}

void print_window(const QByteArray &text)
{
    cPrint(text.constData());
}

// A gaze or pupil column: the number when valid, else the integer 0.
QByteArray valid_or_zero(bool valid, const char *format, double v)
{
    return valid ? PutFloatKomma(format, v) : QByteArray("0\t");
}

// One sample into the log and the mailbox; the caller holds the lock and the stream runs.
void record_sample(GazeLink &g, const TobiiResearchGazeData &s)
{
    if (g.first_device_time == 0) {
        g.first_device_time = s.device_time_stamp;
        g.first_system_time = s.system_time_stamp;
    }
    const int64_t sys = s.system_time_stamp - g.first_system_time;
    const int64_t dev = s.device_time_stamp - g.first_device_time;
    const TobiiResearchEyeData &le = s.left_eye;
    const TobiiResearchEyeData &re = s.right_eye;
    const bool lvalid = le.gaze_point.validity == TOBII_RESEARCH_VALIDITY_VALID;
    const bool rvalid = re.gaze_point.validity == TOBII_RESEARCH_VALIDITY_VALID;
    if (g.fp) {
        QByteArray line = c_format("%lld\t%lld\t", static_cast<long long>(sys), static_cast<long long>(dev));
        line += valid_or_zero(lvalid, "%f\t", le.gaze_point.position_on_display_area.x);
        line += valid_or_zero(lvalid, "%f\t", le.gaze_point.position_on_display_area.y);
        line += c_format("%d\t", int(le.gaze_point.validity));
        line += valid_or_zero(rvalid, "%f\t", re.gaze_point.position_on_display_area.x);
        line += valid_or_zero(rvalid, "%f\t", re.gaze_point.position_on_display_area.y);
        line += c_format("%d\t", int(re.gaze_point.validity));
        line += valid_or_zero(le.pupil_data.validity == TOBII_RESEARCH_VALIDITY_VALID, "%f\t", le.pupil_data.diameter);
        line += c_format("%d\t", int(le.pupil_data.validity));
        line += valid_or_zero(re.pupil_data.validity == TOBII_RESEARCH_VALIDITY_VALID, "%f\t", re.pupil_data.diameter);
        line += c_format("%d\n", int(re.pupil_data.validity));
        write_text(g.fp, line);
    }
    store(2, double(sys));
    store(3, double(dev));
    store(4, le.gaze_point.position_on_display_area.x);
    store(5, le.gaze_point.position_on_display_area.y);
    store(6, le.gaze_point.validity);
    store(7, re.gaze_point.position_on_display_area.x);
    store(8, re.gaze_point.position_on_display_area.y);
    store(9, re.gaze_point.validity);
    store(10, le.pupil_data.diameter);
    store(11, le.pupil_data.validity);
    store(12, re.pupil_data.diameter);
    store(13, re.pupil_data.validity);
}


void stop_arming(GazeLink &g)
{
    std::lock_guard<std::mutex> l(g.lock);
    g.arming = false;
    g.early.clear();
}

void subscribe_command()
{
    GazeLink &g = link();
    {
        std::lock_guard<std::mutex> l(g.lock);
        g.arming = true;
        g.early.clear();
    }
    int status = STATUS_NO_KIT;
    if (g.kit.bound())
        status = g.tracker ? g.kit.subscribe(g.tracker, xgaze_data_callback, &g.sample) : STATUS_NO_KIT;
    if (status != 0) {
        stop_arming(g);
        print_window(c_format("Subscribing to gaze data failed: %d\n", status));
        store(0, -1);
        return;
    }
    g.subscribed = true;
    FILE *fp = nullptr;
    if (xipc_mem.string[0]) {
        flt_komma = uint8_t(trunc32(load(1)) & 0xFF);
        fp = open_stream_for_writing(QByteArray(xipc_mem.string)); // a pipe nobody reads fails, never waits
        if (!fp) {
            stop_arming(g);
            print_window(QByteArray("could no create logfile: ") + xipc_mem.string + "!\n");
            store(0, -2);
            return;
        }
        write_text(fp, PutFloatKomma("%f\t", g.display_area.width) + PutFloatKomma("%f\n", g.display_area.height) +
                           PutFloatKomma("%f\t", load(2)) + PutFloatKomma("%f\n", load(3)));
    }
    std::lock_guard<std::mutex> l(g.lock);
    if (fp) {
        if (g.fp)
            std::fclose(g.fp); // a log of an earlier subscription ends here
        g.fp = fp;
    }
    g.first_device_time = 0;
    g.first_system_time = 0;
    g.stream = true;
    g.arming = false;
    for (const TobiiResearchGazeData &s : g.early)
        record_sample(g, s);
    g.early.clear();
    store(0, 0);
}

void unsubscribe_command()
{
    GazeLink &g = link();
    {
        std::lock_guard<std::mutex> l(g.lock);
        g.stream = false;
        if (g.fp)
            std::fclose(g.fp);
        g.fp = nullptr;
    }
    if (g.kit.unsubscribe && g.tracker)
        g.kit.unsubscribe(g.tracker, xgaze_data_callback);
    g.subscribed = false;
    store(0, 0);
}

void find_command()
{
    GazeLink &g = link();
    {
        std::lock_guard<std::mutex> l(g.lock);
        g.first_device_time = 0;
        g.first_system_time = 0;
    }
    xipc_mem.string[0] = 0;
    if (!g.kit.bound()) {
        store(0, -998);
        return;
    }
    TobiiResearchEyeTrackers *list = nullptr;
    const int status = g.kit.find_all(&list);
    if (status != 0) {
        std::printf("Finding trackers failed. Error: %d\n", status);
        std::fflush(stdout);
        store(0, -999);
        return;
    }
    if (!list || list->count == 0 || !list->eyetrackers || !list->eyetrackers[0]) {
        store(0, -998);
        return;
    }
    store(0, 0);
    if (g.eyetrackers && g.eyetrackers != list && g.kit.free_eyetrackers && !g.subscribed)
        g.kit.free_eyetrackers(g.eyetrackers);
    g.eyetrackers = list;
    g.tracker = list->eyetrackers[0];
    g.display_area = TobiiResearchDisplayArea{};
    g.kit.get_display_area(g.tracker, &g.display_area);
    if (g.display_area.width < MIN_CALIBRATED_WIDTH) {
        print_window("not calibrated.\n");
        store(0, -997);
    }
}

} // namespace

void *Get_IPC_Memory(uint16_t selector)
{
    if (selector == 1)
        return xipc_mem.array_data;
    if (selector == 2)
        return xipc_mem.string;
    ipc_mem = &xipc_mem;
    return nullptr;
}

void Return_IPC_Memory() {}

QByteArray PutFloatKomma(const char *format, double v)
{
    QByteArray text = c_number(format, v);
    if (flt_komma == 0) {
        const qsizetype dot = text.indexOf('.');
        if (dot >= 0)
            text[dot] = ',';
    }
    return text;
}

void CopySharedMem(TCL_EXECUTE &ex, int32_t op, int32_t n)
{
    if (n < 1 || n > NUM_SBUFFERS)
        n = 1;
    if (!ipc_mem)
        return;
    if (op == 1) {
        QString text = sbuffers[n - 1];
        if (text.startsWith(QLatin1Char('@')))
            text = ex.ConstructPath(text.mid(1));
        const QByteArray bytes = text.toUtf8().left(IPC_STRING_BYTES - 1);
        std::memcpy(ipc_mem->string, bytes.constData(), size_t(bytes.size()));
        ipc_mem->string[bytes.size()] = 0;
        ipc_mem->flags |= 1u;
    } else if (op == 2) {
        sbuffers[n - 1] = QString::fromUtf8(ipc_mem->string, qsizetype(strnlen(ipc_mem->string, IPC_STRING_BYTES)));
    }
}

void tobii_server()
{
    Get_IPC_Memory(0);
    GazeLink &g = link();
    // The log lines of the kit's thread reach the file at least once a pass. Only this thread opens and
    // closes the log, so it may look whether one is open without the lock.
    if (g.fp) {
        std::lock_guard<std::mutex> l(g.lock);
        std::fflush(g.fp);
    }
    const int16_t command = trunc16(load(0));
    if (command <= 0)
        return;
    switch (command) {
    case 1: subscribe_command(); break;
    case 2: unsubscribe_command(); break;
    case 4:
        std::snprintf(xipc_mem.string, IPC_STRING_BYTES, "running");
        store(0, 0);
        break;
    case 5: find_command(); break;
    default: store(0, 0); break;
    }
}

void xgaze_data_callback(TobiiResearchGazeData *gaze_data, void *user_data)
{
    if (!gaze_data)
        return;
    GazeLink &g = link();
    std::lock_guard<std::mutex> l(g.lock);
    auto *record = static_cast<TobiiResearchGazeData *>(user_data);
    if (record)
        *record = *gaze_data;
    if (g.stream)
        record_sample(g, *gaze_data);
    else if (g.arming && g.early.size() < EARLY_SAMPLES_MAX)
        g.early.push_back(*gaze_data);
}

void load_tobii_kit()
{
    Kit &k = link().kit;
    if (k.library)
        return;
    void *lib = dlopen(TOBII_KIT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return;
    k.library = lib;
    k.find_all = reinterpret_cast<tobii_find_all_fn>(dlsym(lib, "tobii_research_find_all_eyetrackers"));
    k.get_display_area = reinterpret_cast<tobii_get_display_area_fn>(dlsym(lib, "tobii_research_get_display_area"));
    k.subscribe = reinterpret_cast<tobii_subscribe_fn>(dlsym(lib, "tobii_research_subscribe_to_gaze_data"));
    k.unsubscribe =
        reinterpret_cast<tobii_unsubscribe_fn>(dlsym(lib, "tobii_research_unsubscribe_from_gaze_data"));
    k.free_eyetrackers = reinterpret_cast<tobii_free_eyetrackers_fn>(dlsym(lib, "tobii_research_free_eyetrackers"));
}

void reset_mailbox()
{
    GazeLink &g = link();
    g.stop();
    g.tracker = nullptr;
    g.eyetrackers = nullptr;
    g.display_area = TobiiResearchDisplayArea{};
    g.first_device_time = g.first_system_time = 0;
    std::memset(&xipc_mem, 0, sizeof xipc_mem);
    ipc_mem = nullptr;
    flt_komma = 0;
}
