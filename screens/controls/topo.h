// The topographic head map (DRWMAP): every pixel of a precomputed grid interpolated from up to four
// channel values through the recording's interpolation table, coloured through the table's 4096-step
// colour-index list, with the electrode positions marked.
//
// The table and its mask belong to the loaded recording; the recorder side reads them and the channel
// values at a moment and hands them over through topo_sources().
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class PlainGraph;

// One grid pixel: four neighbours (2 x channel index), each with a multiplier and a divisor, and the mask
// flag (0 outside the head, above 0 interpolated, below 0 the colour of the pixel before).
struct TopoPixel {
    uint16_t nb[4] = {};
    int16_t mul[4] = {};
    int16_t div[4] = {};
    int8_t flag = 0;
};

// An interpolation table with its mask: xsiz x ysiz pixels row by row from the bottom row up.
struct TopoTable {
    int xsiz = 0, ysiz = 0;
    std::array<uint8_t, 4096> coltab{};
    std::vector<TopoPixel> pixels; // may be shorter than the grid: the rest lies outside the head
};

// One channel of the recording at the moment drawn.
struct TopoChannel {
    int16_t value = 0;        // trunc(fac x (sample - zero offset))
    int16_t xmap = 0, ymap = 0; // electrode position in thousandths of the map (0 or less: no marker)
    QString name;
};

// What the map needs of the loaded recording.
struct TopoSources {
    // 1: the recording carries map parameters and its table loaded; 0: no map parameters; -1: no table,
    // or the recording file cannot be read. On 1, table and channels are set (values at t ms times fac).
    int (*prepare)(uint32_t t, double fac, const TopoTable *&table, std::vector<TopoChannel> &channels) = nullptr;
};
TopoSources &topo_sources();

// The colour-table step of an interpolated value: 4094 from 2048 up, 0 below -2047, else value + 2047.
int topo_step(int32_t sum);
// The colour index of every grid pixel (row 0 the bottom row); -1 for a pixel outside the head. Neighbours
// beyond the channels and divisors of 0 count as outside the head.
std::vector<int> topo_indexes(const TopoTable &table, const std::vector<TopoChannel> &channels);

// DRWMAP: 0 without map parameters, -1 without a table or recording file; draws into the view otherwise.
int DrawTopHead(PlainGraph &view, uint32_t t, double xp, double yp, double xs, double ys, double fac);
