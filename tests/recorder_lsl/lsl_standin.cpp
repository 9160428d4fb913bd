// A stand-in for the Lab Streaming Layer library, built as liblsl32.so for the tests: it has the 13
// functions the workbench binds, writes every call and its arguments as one line into the file named by
// LSL_STANDIN_LOG, resolves only a stream named "EEG" (3 channels) and serves inlet samples 1.5, 2.5, 3.5.
// With LSL_STANDIN_DELAY_MS set, the stream is found only that many milliseconds after the first search
// for it, and each sample comes that long after the first pull that waits for it; a call whose time-out
// ends first gives what the library gives then (no stream found, the time stamp 0).
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int info_object, desc_object, node_object, outlet_object, inlet_object;

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds delay()
{
    const char *ms = std::getenv("LSL_STANDIN_DELAY_MS");
    return std::chrono::milliseconds(ms ? std::atol(ms) : 0);
}

// Waits until the moment when, or for the time-out when that comes first: true when the moment came.
bool arrives(Clock::time_point when, double timeout)
{
    const auto limit = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    if (when > limit) {
        std::this_thread::sleep_until(limit);
        return false;
    }
    std::this_thread::sleep_until(when);
    return true;
}

// When the stream appears, and when the sample waited for comes (none waited for: the epoch).
Clock::time_point stream_due, sample_due;
bool stream_searched = false;

void log_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char *fmt, ...)
{
    const char *path = std::getenv("LSL_STANDIN_LOG");
    if (!path)
        return;
    FILE *f = std::fopen(path, "a");
    if (!f)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
    std::fputc('\n', f);
    std::fclose(f);
}

} // namespace

extern "C" {

void *lsl_create_streaminfo(const char *name, const char *type, int channels, double rate, int format,
                            const char *source)
{
    log_line("create_streaminfo %s %s %d %g %d %s", name, type, channels, rate, format, source);
    return &info_object;
}

void *lsl_get_desc(void *)
{
    return &desc_object;
}

void *lsl_append_child_value(void *, const char *name, const char *value)
{
    log_line("child_value %s %s", name, value);
    return &node_object;
}

void *lsl_append_child(void *, const char *name)
{
    log_line("child %s", name);
    return &node_object;
}

void *lsl_create_outlet(void *, int chunk, int maxBuffered)
{
    log_line("create_outlet %d %d", chunk, maxBuffered);
    return &outlet_object;
}

int lsl_push_sample_f(void *, const float *data)
{
    log_line("push %g %g", double(data[0]), double(data[1]));
    return 0;
}

void lsl_destroy_outlet(void *)
{
    log_line("destroy_outlet");
}

int lsl_resolve_byprop(void **results, unsigned capacity, const char *prop, const char *value, int minimum,
                       double timeout)
{
    log_line("resolve %u %s %s %d %g", capacity, prop, value, minimum, timeout);
    if (!stream_searched) {
        stream_searched = true;
        stream_due = Clock::now() + delay();
    }
    if (!arrives(std::strcmp(value, "EEG") == 0 ? stream_due : Clock::time_point::max(), timeout) || capacity < 1)
        return 0;
    results[0] = &info_object;
    return 1;
}

void *lsl_create_inlet(void *, int maxBuffer, int maxChunk, int recover)
{
    log_line("create_inlet %d %d %d", maxBuffer, maxChunk, recover);
    return &inlet_object;
}

void lsl_open_stream(void *, double timeout, int32_t *ec)
{
    log_line("open_stream %g", timeout);
    *ec = 0;
}

void lsl_destroy_inlet(void *)
{
    log_line("destroy_inlet");
}

int lsl_get_channel_count(void *)
{
    return 3;
}

double lsl_pull_sample_d(void *, double *buffer, int count, double timeout, int32_t *ec)
{
    log_line("pull %d %g", count, timeout);
    *ec = 0;
    if (sample_due == Clock::time_point())
        sample_due = Clock::now() + delay();
    if (!arrives(sample_due, timeout))
        return 0.0;
    sample_due = Clock::time_point();
    for (int i = 0; i < count; ++i)
        buffer[i] = 1.5 + i;
    return 1.0;
}
}
