/*
 * Finds heart beats in a sampled signal and turns them into rates, intervals or the detector's
 * inner values. DetectHR checks its arguments, copies the source into a vector, picks one of three
 * detectors by flag and hands it freshly allocated arrays. The results reach the script arrays by
 * commit() only when the run is over. The low four bits of flags choose the output in each
 * detector, but not every detector serves every mode. The frequency checks in DetectHR must come
 * before the detectors run, since these divide by lengths derived from freq.
 */
#include "analysis/heart_rate.h"

#include "analysis/recorder_link.h"
#include "analysis/script_arrays.h"
#include "engine/random.h"
#include "engine/timebase.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

constexpr int MARKER_ARRAY = 100;
constexpr int PROGRESS_VARIABLE = 805;
constexpr uint32_t PROGRESS_EVERY = 1024;
constexpr int32_t TASKER_MS = 500;
constexpr double MIN_RATE = 30, MAX_RATE = 230;

// The rings of the default detector hold 32 values (blen = freq / 50), those of the adaptive detector 31
// and 181 (0.025 freq + 1 and 0.15 freq + 1).
constexpr int32_t SLOPE_MIN_FREQ = 50, SLOPE_MAX_FREQ = 1649;
// freq / 4 is a divisor in the half-peak detector: 4 Hz gives 1, while 3 Hz would give 0 and a
// division by zero.
constexpr int32_t HALF_PEAK_MIN_FREQ = 4;
constexpr int32_t ADAPTIVE_MIN_FREQ = 40, ADAPTIVE_MAX_FREQ = 1206;

// The order matters: the slope detector appends values in the first two modes and writes by sample
// index from BEATS on.
enum Mode { RATE = 0, INTERVALS = 1, BEATS = 2, SINCE_BEAT = 3, PEAK = 4, DETECTION = 5, DECAY = 6,
            LAST_RATE = 7, LAST_INTERVAL = 8 };

// Both limits are accepted. On false the callers keep their former rate, so one implausible
// interval does not reach the output.
bool rate_acceptable(double r)
{
    return r >= MIN_RATE && r <= MAX_RATE;
}

// A ring of the latest n values (n at most 32). The sum is taken afresh from the ring: a running sum
// would keep rounding residues after a beat has passed, which a threshold of 0 takes for new beats.
struct SumRing {
    std::vector<double> v;
    // Next place to write, which is also the oldest value; hence push() returns what went in n
    // calls ago, or 0 while the ring is filling.
    size_t at = 0;
    explicit SumRing(size_t n) : v(n, 0.0) {}
    // Puts x in, gives the value it replaced.
    double push(double x)
    {
        const double old = v[at];
        v[at] = x;
        if (++at == v.size())
            at = 0;
        return old;
    }
    double sum() const
    {
        double s = 0;
        for (double x : v)
            s += x;
        return s;
    }
};

// A bounded view of the result array, which it does not own. Values beyond size are dropped
// without notice.
struct Output {
    double *dest;
    uint32_t size;
    uint32_t written = 0; // appended values (modes 0 and 1)
    void append(double x)
    {
        if (written < size)
            dest[written++] = x;
    }
};

// The default slope detector.
void slope_detector(const std::vector<double> &x, int32_t freq, int32_t flags, Output &out, double *markers)
{
    const int mode = flags & 0xF;
    // At 500 Hz: blen 10, dfac 125, delay 20 and timeout 1000 samples. dfac serves three ends: the
    // decay step, the shortest accepted beat distance and the spacing of the rate output.
    const int32_t blen = freq / 50, dfac = freq / 4, delay = freq / 24, timeout = 2 * freq;
    double f = 1;
    // The decay flags multiply: HR_DECAY_MILLI with HR_DECAY_DIV10 gives a step of 0.0001.
    if (flags & HR_DECAY_MILLI)
        f *= 0.001;
    if (flags & HR_DECAY_DIV100)
        f /= 100;
    if (flags & HR_DECAY_DIV10)
        f /= 10;
    // The cast comes before the shift so that a set top bit is not sign-extended: the marker
    // ranges from 0 to 65535.
    const double marker = double(uint32_t(flags) >> 16);

    SumRing raw{size_t(blen)}, first{size_t(blen)}, second{size_t(blen)};
    double peak = 0, threshold = 0, rate = 0;
    int64_t decay = 0, since_beat = 0, since_timeout = 0, refractory = 0, interval = 0;
    const uint32_t len = uint32_t(x.size());
    for (uint32_t i = 0; i < len; ++i) {
        // Detection function: the doubly smoothed drop of the signal over blen samples.
        const double d1 = raw.push(x[i]) - x[i];
        first.push(d1);
        const double d2 = first.sum() / blen;
        second.push(d2);
        const double m = second.sum() / blen;

        peak = std::max(peak, m);
        // The peak falls by f at every sample with the fast flag, otherwise once in dfac samples.
        // Without this decay a single large beat would hold the threshold above later, smaller
        // ones.
        if (flags & HR_FAST_DECAY) {
            peak -= f;
        } else if (++decay > dfac) {
            decay = 1;
            peak -= f;
        }
        ++since_beat;
        // After two seconds without an accepted beat the peak starts again from 0, so a detector
        // stuck behind a large artefact recovers. since_beat runs on, and the next interval spans
        // the whole gap.
        if (++since_timeout > timeout) {
            peak = 0;
            threshold = 0;
            since_timeout = 0;
        } else {
            threshold = peak / 2;
        }

        bool detected = false;
        if (m > threshold && refractory == 0) {
            detected = true;
            // Counted down already in this pass, so the next detection can come blen samples later
            // at the earliest.
            refractory = blen;
            decay = 0;
            // A detection within dfac samples of the last beat restarts the decay and shows in
            // mode BEATS, but starts no new interval. The first interval counts from the start of
            // the signal.
            if (since_beat > dfac) {
                interval = since_beat;
                if (mode == INTERVALS)
                    out.append(double(interval) * 1000 / freq);
                // Marks are moved back by delay to make up for the smoothing lag. The comparison
                // keeps the unsigned index from wrapping below 0.
                if (markers && int64_t(i) > delay)
                    markers[i - uint32_t(delay)] = marker;
                since_beat = 0;
                since_timeout = 0;
            }
        }
        if (refractory > 0)
            --refractory;
        // Keeps the division away from the initial interval of 0. At 500 Hz an interval of 400
        // samples gives 30000 / 400 = 75 beats a minute.
        if (interval > blen) {
            const double r = 60.0 * freq / double(interval);
            if (rate_acceptable(r))
                rate = r;
        }

        if (mode == RATE) {
            if (i % uint32_t(dfac) == 0)
                out.append(rate);
        } else if (mode >= BEATS && int64_t(i) > delay) {
            double v = 0;
            switch (mode) {
            case BEATS: v = detected ? 1000 : 0; break;
            case SINCE_BEAT: v = double(since_beat); break;
            case PEAK: v = peak; break;
            case DETECTION: v = m; break;
            case DECAY: v = double(decay); break;
            case LAST_RATE: v = rate; break;
            case LAST_INTERVAL: v = double(interval); break;
            default: break;
            }
            if (i - uint32_t(delay) < out.size)
                out.dest[i - uint32_t(delay)] = v;
        }
        if (i % PROGRESS_EVERY == 0) {
            // Percent done; the 64-bit product keeps i * 100 from overflowing on long signals.
            buffers[PROGRESS_VARIABLE - 1] = double(uint64_t(i) * 100 / len);
            tasker(TASKER_MS);
        }
    }
}

// The half-peak detector: a beat where the signal rises above half its decaying peak.
void half_peak_detector(const std::vector<double> &x, int32_t freq, int32_t flags, Output &out, double *markers)
{
    const int mode = flags & 0xF;
    const int32_t dfac = freq / 4;
    const double marker = double(uint32_t(flags) >> 16);
    double peak = -999999, rate = 0;
    bool high = false;
    int64_t count = 0;
    for (uint32_t i = 0; i < x.size(); ++i) {
        ++count;
        peak = std::max(peak, x[i]);
        const bool now_high = x[i] > peak / 2;
        // An exponential decay, to roughly 37 % in one second at the higher rates, so the
        // threshold follows the signal's size.
        peak -= peak / freq;
        // Only the rising edge counts; high stays set while the signal remains above half the
        // peak, so one wave gives one beat.
        if (now_high && !high) {
            const double r = 60.0 * freq / double(count);
            if (rate_acceptable(r))
                rate = r;
            if (markers)
                markers[i] = marker;
            count = 1;
        }
        high = now_high;
        // Mode RATE is the only one that yields values here; in the others only the markers carry
        // the result.
        if (mode == RATE && i % uint32_t(dfac) == 0)
            out.append(rate);
    }
}

} // namespace

// Compares the energy of the high-passed signal with a threshold that is learnt over the first 250
// samples and then adjusted once per window. freq must give m and n of at least 1 and dfac must
// not be 0, as all three are used as moduli; result must hold len elements.
uint32_t detect_hr(const double *ecg, double *result, uint32_t len, double *res2, uint32_t res2_size, int32_t flags,
                   double pmlimit, int32_t dfac, int32_t freq)
{
    const int mode = flags & 0xF;
    // At 500 Hz: m 12, n 75 and hold_off 250.
    const int32_t m = int32_t(0.025 * freq), n = int32_t(0.15 * freq), hold_off = int32_t(0.5 * freq);
    constexpr uint32_t LEARNING = 250, WINDOW = 251;
    // Rings in single precision, as the detector's state always was.
    std::vector<float> xs(size_t(m), 0.0f), energy(size_t(n), 0.0f);
    size_t xa = 0, ea = 0;
    double xsum = 0, esum = 0;
    const int32_t lag = (m + 1) / 2;
    double threshold = 0, window_max = -10000000, rate = 0, ibi = 0;
    uint32_t window = 0, previous = 0, written = 0;
    int64_t hold = 0;
    std::vector<double> lagged(size_t(lag), 0.0); // read before written: x_{i - (M+1)/2}
    size_t la = 0;
    for (uint32_t i = 0; i < len; ++i) {
        const double x = ecg[i];
        // Moving-average high-pass: the sample (M+1)/2 back minus the mean of the latest M.
        const float old = xs[xa];
        xs[xa] = float(x);
        // Adds the rounded float just stored, not x itself, so that exactly the same value is
        // taken off again when it leaves the ring.
        xsum += double(xs[xa]) - double(old);
        xa = (xa + 1) % size_t(m);
        const double delayed = lagged[la];
        lagged[la] = x;
        la = (la + 1) % lagged.size();
        const double hp = int32_t(i) >= m ? delayed - xsum / m : 0.0;
        // Energy: the sum of hp^2 over the latest N samples.
        const float eold = energy[ea];
        energy[ea] = float(hp * hp);
        esum += double(energy[ea]) - double(eold);
        ea = (ea + 1) % size_t(n);
        const double e = int32_t(i) >= n ? esum : 0.0;

        bool beat = false;
        if (i < LEARNING) {
            threshold = std::max(threshold, e);
        } else if (hold > 0) {
            --hold;
        } else if (e > threshold) {
            beat = true;
            // The next hold_off samples are not tested, so the rate stays below 120 a minute: at
            // 500 Hz the shortest interval is 251 samples, 30000 / 251 = 119.5.
            hold = hold_off;
            ibi = double(i - previous);
            rate = ibi > 0 ? pmlimit / ibi : rate;
            previous = i;
        }
        result[i] = beat ? 4 : 0;
        window_max = std::max(window_max, e);
        if (++window >= WINDOW) {
            // Moves the threshold a random small share alpha towards 0.175 of the window's peak
            // energy. With threshold 100, peak 1000 and alpha 0.05 it becomes 8.75 + 95 = 103.75.
            const double alpha = 0.01 + 0.09 * double(myrand()) / 32767;
            threshold = alpha * 0.175 * window_max + (1 - alpha) * threshold;
            window_max = -10000000;
            window = 0;
        }
        switch (mode) {
        case RATE:
            if (i % uint32_t(dfac) == 0 && written < res2_size)
                res2[written++] = rate;
            break;
        // One value per sample, the latest interval repeated, unlike the slope detector's one
        // value per beat.
        case INTERVALS:
            if (i < res2_size)
                res2[i] = ibi * 1000 / freq;
            written = i + 1;
            break;
        case PEAK:
            if (i < res2_size)
                res2[i] = threshold;
            written = i + 1;
            break;
        case DETECTION:
            if (i < res2_size)
                res2[i] = e;
            written = i + 1;
            break;
        default:
            break;
        }
    }
    return written;
}

int32_t DetectHR(int32_t san, int32_t dan, int32_t freq, int32_t flags)
{
    const bool channel = san < 0;
    std::vector<double> signal;
    ABUFF *source = nullptr;
    if (!channel) {
        source = script_array(san);
        if (!source)
            return -1;
        if (source->SIZE == 0 || !source->ADRESS)
            return -2;
    } else {
        const recorder_link::LoadedRecording &rec = recorder_link::recording();
        if (!rec.loadflag)
            return -1;
        // Widened before negating, as the smallest int32_t has no positive counterpart. This check
        // also guards the chpar index used below.
        if (-int64_t(san) > rec.cchanum || -int64_t(san) > NUM_RECORDER_CHANNELS)
            return -2;
    }
    ABUFF *dest = script_array(dan);
    if (!dest)
        return -3;
    if (channel && (recorder_link::recording().chpar[-san - 1].CHN_SIZE & 3) == 0)
        return -3;
    // With both flags set the adaptive detector wins.
    const bool adaptive = flags & HR_ADAPTIVE, half_peak = !adaptive && (flags & HR_HALF_PEAK);
    if (adaptive ? freq < ADAPTIVE_MIN_FREQ || freq > ADAPTIVE_MAX_FREQ
                 : half_peak ? freq < HALF_PEAK_MIN_FREQ : freq < SLOPE_MIN_FREQ || freq > SLOPE_MAX_FREQ)
        return -5;

    // The detectors work on a copy, so the destination or the marker array may be the source itself.
    try {
        if (channel) {
            const int16_t c = int16_t(-san);
            signal.resize(recorder_link::recording().chpar[c - 1].CP_CHALEN / 2);
            if (!recorder_link::read_recorded_channel(c, 0, uint32_t(signal.size()), signal.data()))
                return -4;
        } else {
            signal.assign(source->ADRESS, source->ADRESS + source->SIZE);
        }
    } catch (const std::bad_alloc &) {
        return -4;
    }
    const uint32_t len = uint32_t(signal.size());
    const int mode = flags & 0xF;
    // Four rates a second plus room for a begun one: 1250 samples at 500 Hz give 12 places for 10
    // values. The other modes need at most one place per sample.
    const uint32_t size = mode == RATE ? 4 * (len / uint32_t(freq)) + 4 : len;
    NewArray out(size);
    if (!out.ok())
        return -4;
    Output o{out.data(), size};

    if (adaptive) {
        // The first second of the source is cleared in place to let the filters settle (no further than
        // the source reaches).
        const uint32_t settle = std::min(len, uint32_t(freq));
        std::fill_n(signal.begin(), settle, 0.0);
        if (source)
            std::fill_n(source->ADRESS, std::min(settle, source->SIZE), 0.0);
        NewArray beats(len);
        if (!beats.ok())
            return 0;
        detect_hr(signal.data(), beats.data(), len, o.dest, size, flags, 60.0 * freq, freq / 4, freq);
        out.commit(*dest);
        // The adaptive detector delivers its beats here whether or not HR_MARKERS is set, and for
        // channels too.
        beats.commit(abuffers[MARKER_ARRAY - 1]);
        return 0;
    }

    NewArray markers((flags & HR_MARKERS) && !channel ? len : 0);
    // If the marker array cannot be allocated, detection still runs, just without marks.
    double *marks = (flags & HR_MARKERS) && !channel && markers.ok() ? markers.data() : nullptr;
    if (half_peak)
        half_peak_detector(signal, freq, flags, o, marks);
    else
        slope_detector(signal, freq, flags, o, marks);
    out.commit(*dest);
    if (mode == INTERVALS) {
        // The number of intervals is known only after the run, so SIZE is cut to it here. Without
        // any interval CPOS becomes 0 and SIZE stays as it is.
        dest->CPOS = o.written;
        if (o.written > 0)
            dest->SIZE = o.written;
    }
    // When marks were asked for but could not be made, the marker array is freed rather than left
    // with marks of an earlier run.
    if ((flags & HR_MARKERS) && !channel) {
        if (marks)
            markers.commit(abuffers[MARKER_ARRAY - 1]);
        else
            free_abuff(abuffers[MARKER_ARRAY - 1]);
    }
    return 0;
}
