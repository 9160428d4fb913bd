// Writes the named sounds of the workbench ("Frog", "Basso", ...) as short WAV files into a folder.
// Linux has no such system sounds, so the build makes its own: each name gets a short tone pattern
// of its own character, 16-bit mono PCM at 22050 Hz.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 22050;
constexpr double PI = 3.14159265358979323846;

struct Note {
    double freq;    // Hz at the start
    double glide;   // Hz at the end
    double seconds; // length
    double decay;   // envelope decay per second
};

// The notes sound one after another, without a pause between them.
struct Sound {
    const char *name;
    std::vector<Note> notes;
};

// Writes the low byte first, as WAV requires, whatever the byte order of the machine: 22050
// (0x5622) becomes 22 56.
void put16(std::FILE *f, uint16_t v)
{
    unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void put32(std::FILE *f, uint32_t v)
{
    unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

std::vector<int16_t> render(const std::vector<Note> &notes)
{
    std::vector<int16_t> out;
    for (const Note &n : notes) {
        // Fractions of a sample are cut off: 0.25 s gives 5512 samples, not 5512.5. So t stays
        // below n.seconds and release above 0.
        const int count = int(n.seconds * RATE);
        double phase = 0;
        for (int i = 0; i < count; ++i) {
            const double t = double(i) / RATE;
            const double freq = n.freq + (n.glide - n.freq) * t / n.seconds;
            // The phase is summed sample by sample because the frequency changes during a glide;
            // sin(2 * PI * freq * t) would bend the pitch wrongly. "Pop" glides from 600 to 200 Hz
            // and is at 400 Hz halfway.
            phase += 2 * PI * freq / RATE;
            // Fading in over 5 ms and out over 10 ms avoids a click at the note's edges.
            const double attack = std::fmin(1.0, t / 0.005);
            const double release = std::fmin(1.0, (n.seconds - t) / 0.01);
            const double env = attack * release * std::exp(-n.decay * t);
            const double v = 0.45 * env * (std::sin(phase) + 0.25 * std::sin(2 * phase));
            // The two sines add up to at most 1.25 in size, so dividing by it keeps samples within
            // 0.45 * 32767, about 14745, and the cast cannot overflow.
            out.push_back(int16_t(std::lround(v * 32767 / 1.25)));
        }
    }
    return out;
}

bool writeWav(const std::string &path, const std::vector<int16_t> &samples)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The size counts what follows this field: 4 bytes "WAVE", 24 for the format chunk and 8 for
    // the data chunk's header make 36.
    put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1); // PCM
    put16(f, 1); // mono
    put32(f, RATE);
    // Bytes per second, then bytes per sample frame and bits per sample; all three must change
    // together with the sample format.
    put32(f, RATE * 2);
    put16(f, 2);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, dataBytes);
    for (int16_t s : samples)
        put16(f, uint16_t(s));
    return std::fclose(f) == 0;
}

} // namespace

// Exits with 2 on wrong usage and 1 at the first file that cannot be written, leaving the earlier
// ones in place. The folder must exist already.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // The middle note of "Morse" serves as the gap: decay 200 brings it down to about 14 % after
    // 10 ms.
    const std::vector<Sound> sounds = {
        {"Frog", {{420, 300, 0.08, 10}, {380, 260, 0.10, 10}}},
        {"Basso", {{110, 100, 0.35, 6}}},
        {"Glass", {{1760, 1760, 0.40, 9}}},
        {"Hero", {{523, 523, 0.10, 4}, {659, 659, 0.10, 4}, {784, 784, 0.25, 5}}},
        {"Morse", {{900, 900, 0.06, 0}, {900, 900, 0.04, 200}, {900, 900, 0.06, 0}}},
        {"Ping", {{1320, 1320, 0.30, 12}}},
        {"Pop", {{600, 200, 0.06, 20}}},
        {"Purr", {{180, 220, 0.30, 3}}},
        {"Sosumi", {{784, 784, 0.08, 8}, {988, 988, 0.15, 8}}},
        {"Submarine", {{330, 330, 0.45, 3}}},
        {"Tink", {{2200, 2200, 0.08, 30}}},
        {"Beep", {{880, 880, 0.12, 5}}},
    };
    const std::string folder = argv[1];
    for (const Sound &s : sounds)
        if (!writeWav(folder + "/" + s.name + ".wav", render(s.notes))) {
            std::fprintf(stderr, "cannot write %s/%s.wav\n", folder.c_str(), s.name);
            return 1;
        }
    return 0;
}
