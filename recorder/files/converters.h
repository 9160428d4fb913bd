// The recording converters and the small file readers behind them: EDF export of a recording, Neuroscan
// CNT import into a recording, stereo 16-bit WAV files to and from two script arrays, a text file of
// numbers into a script array, and the 15-bit fraction of a scale factor.
#pragma once

#include <QString>

#include <cstdint>

// The header of the WAV file read last (little-endian on disk, host order here), kept in its canonical
// 44-byte form: a format block of 16 bytes followed by the "data" chunk. Writing reuses it.
struct WAV_BUF {
    char riff[4];    // "RIFF"
    uint32_t totlen; // RIFF length: 36 + dlen; 0 while no WAV file has been read
    char wave[8];    // "WAVEfmt "
    uint32_t flags;  // format block length: 16
    uint16_t ftag;   // format tag: 1 PCM
    uint16_t numchn; // channels
    uint32_t srate;  // sample rate
    uint32_t brate;  // byte rate
    uint16_t bpsmp;  // bytes per frame
    uint16_t res;    // bits per sample
    char data[4];    // "data"
    uint32_t dlen;   // data chunk length in bytes
};
constexpr int WAV_HEADER_BYTES = 44;
extern WAV_BUF wavbuf;

namespace ZDUtils {
// Recording at src into an EDF file at dst (opt not used). 0; -1 the recording does not load; -2 it
// cannot be read; -3 the EDF file cannot be written; -4 a channel cannot be described in EDF (rate or
// scale 0, a physical range too wide even in a larger prefix of its unit). Each failure leaves its
// reason in converter_failure() and any file at dst as it was.
int Zdd2Edf(const QString &src, const QString &dst, int32_t opt);
// Neuroscan CNT file at src into a new recording at dst (opt not used). 0; -1 a file does not open or
// the recording cannot be written; -2 the CNT header is damaged or points outside the file; -3 an
// electrode's scale is above 32767 or not a number. Each failure leaves its reason in
// converter_failure() and any file at dst as it was. An electrode whose scale is 0 or below 1/32767 is
// imported with the multiplier 0; one of scale 0 is named in converter_notice().
int CNT2ZDD(const QString &src, const QString &dst, int32_t opt);
// Script arrays abn1 (left) and abn2 (right), 1-based, as a stereo 16-bit WAV file with the header of
// the WAV file read last. 0; -1 bad array number, no header read yet or an array without storage; -2
// the header read last is not stereo 16-bit PCM (nothing is written); -3 the file cannot be written
// (the reason in converter_failure(); a file already there stays as it was).
int write_wav(const QString &path, int32_t abn1, int32_t abn2);
// A stereo 16-bit PCM WAV file into script arrays abn1 (left) and abn2 (right). 0; -1 bad array number,
// a file that does not open or no memory; -2 not stereo 16-bit PCM (mono, 8/24-bit, more channels,
// extensible format); -3 not a WAV file or no "data" chunk.
int read_wav(const QString &path, int32_t abn1, int32_t abn2);
// One number a line of the text file into script array `array` (1-based), which must have storage. 0;
// -1 bad array number or no storage; -2 the file cannot be read; -3 the file holds no line; -4 no memory.
// The script's array assignment from a file reads by the same rule.
int LoadArray(const QString &path, int32_t array);
} // namespace ZDUtils

// The fraction p/q of two 15-bit integers nearest below |x|, p negated for a negative x; a magnitude below
// 1/32767 gives 0/32767. 0; -1 for 0, a magnitude above 32767, or NaN.
int dtofrac(double x, int16_t &mult, int16_t &div);
