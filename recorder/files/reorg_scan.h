// The demultiplexer of raw card images: the recorder's stream of frames in which each channel takes a
// sample every R_SPRES frames (a 16-bit word, a byte, or a signed byte difference that becomes a word),
// sorted into one region of the output file per channel.
#pragma once

#include <cstdint>
#include <vector>

class QFile;

// One channel of the demultiplexer.
struct REORG {
    uint8_t *R_BUFFS = nullptr; // start of the channel's output buffer
    uint8_t *R_BUFFP = nullptr; // write position in it
    uint8_t *R_BUFFE = nullptr; // its end
    int32_t R_FSIZE = 0;        // bytes waiting in the buffer
    int64_t R_COUNT = 1;        // frames until the channel's next sample
    int64_t R_SPRES = 1;        // the channel's sample period in frames
    int8_t R_DSIZE = 1;         // 1 word, 0 byte, -1 byte difference
    uint16_t R_ANCOR = 0;       // added to the running sum of differences
    uint16_t R_LASTV = 0;       // running sum of differences (16 bits: only they reach the file)
    int64_t R_FOFFS = 0;        // file position of the next write
    int64_t R_OFFSET = 0;       // end of the channel's region: nothing is written at or past it
};

constexpr int8_t R_WORD = 1;
constexpr int8_t R_BYTE = 0;
constexpr int8_t R_DIFF = -1;

// Bytes a sample of that kind takes from the image and gives to the sorted file.
inline int reorg_in_bytes(int8_t dsize) { return dsize == R_WORD ? 2 : 1; }
inline int reorg_out_bytes(int8_t dsize) { return dsize == R_BYTE ? 1 : 2; }

// The samples each channel takes from `length` bytes of image: frame by frame, the channels in order,
// up to the first sample for which too few bytes remain (an image that ends inside a cycle or a word
// keeps every whole sample before that point). Every R_SPRES must be at least 1.
std::vector<int64_t> reorg_sample_counts(const REORG *recs, int n, int64_t length);

// Divides every R_SPRES by the smallest when all are multiples of it (frames in which no channel takes
// a sample carry no bytes, so the stream is the same).
void reorg_reduce_periods(REORG *recs, int n);

// Demultiplexes `length` bytes of `in` (positioned at the first frame) into `out` at each channel's
// R_FOFFS, never past its R_OFFSET. The records need R_SPRES, R_DSIZE, R_ANCOR, R_FOFFS and R_OFFSET;
// buffers are provided here. 0, or -1 when a read or write fails.
int _scan(QFile &in, int n, int64_t length, REORG *recs, QFile &out);
// The channels' output buffers together: large enough that a 100 MB image costs a few hundred writes
// (each a positioned write of one channel's buffer), and the memory stays bounded whatever the layout.
constexpr int64_t REORG_BUFFER_BYTES = 1 << 23;

// _scan with a choice of how whole cycles of the frame pattern are sorted (with whole_cycles a block of
// cycles at a time, channel by channel; without, sample by sample through the pattern, as the end of an
// image always is) and of the output buffers' total size. Every choice writes the same bytes.
int reorg_scan(QFile &in, int n, int64_t length, REORG *recs, QFile &out, bool whole_cycles,
               int64_t buffer_bytes);
