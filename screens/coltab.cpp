// The built-in colour table and gradient of the script screens.
#include "screens/coltab.h"

#include <algorithm>
#include <array>

namespace {

// Repeats one level in all three bytes and lets the mask keep the wanted components. For k from 0
// to 15 the level runs from 80 to 245, so it never spills into the next byte.
constexpr uint32_t ramp16(int k, uint32_t mask)
{
    const uint32_t l = uint32_t(0x50 + 11 * k);
    return ((l << 16) | (l << 8) | l) & mask;
}

constexpr auto make_rom()
{
    // Slot 0 holds table entry 56, so every index here is the entry number less 56.
    std::array<uint32_t, NUM_COLOURS - 56> t{};
    const uint32_t browns[8] = {0x000000, 0x602020, 0x783838, 0x905050, 0xA07048, 0xB09040, 0xD8B868, 0xF0C080};
    for (int i = 0; i < 8; ++i)
        t[size_t(i)] = browns[i];
    for (int k = 0; k < 16; ++k) {
        t[size_t(8 + k)] = ramp16(k, 0xFF0000);      // 64..79 reds
        t[size_t(24 + k)] = ramp16(k, 0xFF00FF);     // 80..95 magentas
        t[size_t(40 + k)] = ramp16(k, 0x0000FF);     // 96..111 blues
        t[size_t(56 + k)] = ramp16(k, 0x00FFFF);     // 112..127 cyans
    }
    // Slot 72 is entry 128. Without this loop the zero-filled rest would be black.
    for (int i = 72; i < NUM_COLOURS - 56; ++i)
        t[size_t(i)] = 0xFFFFFF;                     // 128..255
    return t;
}

} // namespace

namespace {
constexpr std::array<uint32_t, NUM_COLOURS - 56> rom_values = make_rom();

struct Rgba {
    float r, g, b, a;
};

// The blend in single precision: from + (to - from) * t for each component.
Rgba blend(const Rgba &from, const Rgba &to, float percent)
{
    const float t = percent / 100.0f;
    auto mix = [t](float x, float y) { return x + (y - x) * t; };
    return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a)};
}
} // namespace

const uint32_t *const romcoltab = rom_values.data();

void build_coltab(dRGBCOL (&coltab)[NUM_COLOURS], dRGBCOL (&firecols)[NUM_FIRECOLS])
{
    // Dividing by 256 keeps even a 0xFF byte just below 1 (255 / 256 = 0.996).
    for (int i = 56; i < NUM_COLOURS; ++i) {
        const uint32_t v = rom_values[size_t(i - 56)];
        coltab[i] = {double((v >> 16) & 0xFF) / 256.0, double((v >> 8) & 0xFF) / 256.0, double(v & 0xFF) / 256.0};
    }
    for (int j = 0; j < 8; ++j) {
        // Eight even steps, from 7936 / 65535 = 0.121 at j = 0 to 63488 / 65535 = 0.969 at j = 7.
        const double v = double(31 * (j + 1) * 256) / 65535.0;
        coltab[j] = {v, v, v};
        coltab[8 + j] = {v, 0, 0};
        coltab[16 + j] = {0, v, 0};
        coltab[24 + j] = {0, 0, v};
        coltab[32 + j] = {0, v, v};
        coltab[40 + j] = {v, 0, v};
        coltab[48 + j] = {v, v, 0};
    }
    // Must follow the loop, which gave these two greys 0.121 and 0.969; they become exact black
    // and white.
    coltab[0] = {0, 0, 0};
    coltab[7] = {1, 1, 1};

    const Rgba stops[5] = {{0, 0.5f, 1, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {1, 1, 1, 1}};
    for (int i = 0; i < NUM_FIRECOLS; ++i) {
        // Four bands of 100 between five stops: i = 250 is band 2 at 50 percent, giving (1, 0.5,
        // 0). The last, i = 399, stops at 99 percent, so band + 1 never passes stop 4.
        const int band = i / 100;
        const Rgba c = blend(stops[band], stops[band + 1], float(i - band * 100));
        firecols[i] = {c.r, c.g, c.b};
    }
}

QColor colorFromColor(const QColor &from, const QColor &to, float percent)
{
    // A grey colour gives its grey to all three components (QColor keeps every colour as RGB already).
    const Rgba c = blend({from.redF(), from.greenF(), from.blueF(), from.alphaF()},
                         {to.redF(), to.greenF(), to.blueF(), to.alphaF()}, percent);
    return QColor::fromRgbF(c.r, c.g, c.b, c.a);
}

QColor colour_of(const dRGBCOL &c)
{
    // Clamped while still double, then narrowed: 1.2 becomes 1 and -0.1 becomes 0.
    auto held = [](double v) { return float(std::clamp(v, 0.0, 1.0)); };
    return QColor::fromRgbF(held(c.red), held(c.green), held(c.blue));
}
