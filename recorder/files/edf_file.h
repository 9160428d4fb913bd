// The EDF header as the recording export writes it: every field space-padded printable ASCII of its
// fixed width, numbers formatted to fit their field without losing their integer digits.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

struct EdfSignal {
    QByteArray label;     // up to 16 characters
    QByteArray unit;      // up to 8 characters
    double physmin = 0;   // physical value of the digital minimum -32768
    double physmax = 0;   // physical value of the digital maximum 32767
    int64_t per_record = 0; // samples in one data record
};

// The number in at most 8 characters with as many decimals as fit; nothing when even its integer part
// does not fit.
std::optional<QByteArray> edf_number8(double v);

// The whole header: 256 bytes and 256 more per signal. date and time are "dd.mm.yy" and "hh.mm.ss".
// Nothing when a field cannot be written (a physical limit wider than 8 characters, equal physical
// limits, a record count or sample count beyond 8 digits).
std::optional<QByteArray> edf_header(const QByteArray &date, const QByteArray &time, int64_t records,
                                     int record_seconds, const std::vector<EdfSignal> &channels);

// Makes the signal's physical limits fit the header's 8 characters. Limits too wide for them (a word
// channel whose scale makes -32768 worth -16,000,000 uV) are given in a larger prefix of the unit, the
// limits divided to match ("uV" becomes "mV", a unit without a prefix gains "k"), so that a reader
// turns the same digital values into the same physical quantity. False when no prefix up to three
// steps larger helps, or the limits are not numbers.
bool edf_fit_physical_range(EdfSignal &s);

// Text for an ASCII header field: anything outside printable ASCII (a NUL ending a name, a Mac Roman
// letter) becomes a space or an underscore, and the text ends at its first NUL.
QByteArray edf_ascii(const QByteArray &text);
