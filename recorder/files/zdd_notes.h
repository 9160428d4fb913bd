// Notes and markers of the loaded recording (the tables enotes, mrklist and gbm of zdd_format.h) and the
// writer that puts any extension block of the loaded recording back into its file.
#pragma once

#include "recorder/files/zdd_format.h"

#include <QString>

#include <cstdint>

constexpr uint8_t NOTE_IN_USE = 0x80;
constexpr uint8_t NOTE_KIND_MASK = 0x07;
constexpr uint8_t NOTE_RANGE_START = 4;
constexpr uint8_t NOTE_RANGE_END = 5;
constexpr uint8_t NOTE_GROUP_MASK = 0xC0; // bits of TXCOL that pair a start note with its end notes
constexpr int NUM_MARKER_PAIRS = NUM_MARKERS / 2;

namespace ZDUtils {
// Adds a note (channel, time in ms, text, position in percent of the panel height, kind: low byte the
// flags, high byte the font), or with pos 9994 .. 9999 runs a command: 9994 the note statistics, 9995
// writes the NOTES1 block, 9996 frees the first note of the channel strictly within time +- kind, 9997
// the time-th note of the channel, 9998 every note of the channel, 9999 every note. The block write's
// result for 9995 (its reason in block_write_failure()), else 0.
int32_t SetNotes(int32_t chan, uint32_t time, const QString &text, double pos, int32_t kind);
// Reads notes into script variables (x, y numeric 1..1000, s string 1..100) or, with a negative
// channel, changes them; see zdd_notes.cpp for the selectors. The block write's result for the
// selector that writes the notes block, else 0.
int32_t GetNotes(int32_t chan, int32_t sel, int32_t x, int32_t s, int32_t y);
// Sorts all 3000 notes by notecmp.
void SortNotes();
// Statistics of every range: each end note gets those of its channel between its start note and itself.
void DoNotesChannelMath();
} // namespace ZDUtils

// Notes in use first; then by time, channel and the first 7 characters of the text. Negative, 0 or
// positive as for qsort.
int notecmp(const ENOTES &a, const ENOTES &b);
// Frees one note.
void free_note(ENOTES &n);

// The statistics of a range, written into its end note: the channel, the start time in ms and the end
// note. The analysis routines install it at start-up; without it the range notes stay as they are.
using NoteMath = void (*)(int16_t chan, uint32_t startms, ENOTES *end);
void set_note_math(NoteMath math);

// Marker operations: 1 c_startms, 2 c_stopms, 3 insert an interval start, 4 insert an interval end,
// 5 clear, 6 free all, 7 write the GLBMRK, MRK500 and MRK5XX blocks, all three or none (the markers another
// program saved since they were read are never written over). The result of the block write for
// 7, else 0.
int32_t SetMrk(int32_t code, uint32_t value);
// The index of a marker equal to t; else t is added (when a place is free) and 0 returned.
int32_t InsertMarker(uint32_t t);
// Frees every marker equal to t when the low 4 bits are ignored.
void ClearMarker(uint32_t t);
void ResetMarkers();
// Ascending; times that differ only in bit 0 count as equal; free entries last.
void SortMarkers();
// Interval queries (only with a loaded recording, else -1): n 0 checks the pairs and gives their count
// or the negated index of the first faulty pair; n 1..2500 gives pair n; -1 the global range; below -1
// the number of the pair holding the time in *start, 0 when none.
int32_t GetInterval(uint32_t *start, uint32_t *end, int32_t n);

// True when the file at zddpath is still the loaded recording: the file it was loaded from (device and
// inode) with the header it was loaded with. Otherwise block_write_failure() says why.
bool still_the_loaded_recording();
// Writes the block of that tag into the loaded recording: 0, or -1 (no recording, unknown tag, the file is
// no longer the loaded recording, the file does not open, or its chain is damaged: then the file is cut
// where the damage begins). Nothing is written into a file that is not the loaded recording.
int _wrfilinfo(const char *tag);
// Rewrites every block whose loaded flag is set; the first failure's -1, else 0.
int _wrvfilinfo();
// The block writer on a named file of the given family, loaded or not. A write the file system does not
// take leaves the file as it was.
int write_extension(const QString &path, int e, uint16_t family);
// Why the last block write returned -1, in words to show a user (the system's own where it gave them).
const QString &block_write_failure();
