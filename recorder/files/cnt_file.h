// The Neuroscan continuous-data (CNT) file as the recording import reads it: the 900-byte SETUP header
// and one 75-byte ELECTLOC record per electrode (packed, little-endian), checked against the file's real
// length before any sample is read.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

constexpr int CNT_SETUP_BYTES = 900;
constexpr int CNT_ELECTLOC_BYTES = 75;

struct CntElectrode {
    QByteArray lab;    // the first 6 characters of the label, up to its first NUL
    int16_t baseline;  // subtracted from every sample
    float sensitivity; // with calib: microvolts per unit = sensitivity * calib / 204.8
    float calib;
};

struct CntLayout {
    int channels = 0;
    int rate = 0;            // Hz
    int64_t samples = 0;     // per channel
    int64_t block = 1;       // consecutive samples of one channel (1: multiplexed sample by sample)
    int64_t data_offset = 0; // where the samples begin
    int64_t length_field = 0; // the new recording's length field: the sample bytes, or the event table's position
    std::vector<CntElectrode> electrodes;
    // Bytes of sample data: samples x channels x 2.
    int64_t data_bytes() const { return samples * channels * 2; }
};

// The largest channel count imported: a recording holds at most 80 channels.
constexpr int CNT_MAX_CHANNELS = 80;

// Reads the SETUP header from its 900 bytes: the channel count the electrode records need. 0, or -2
// for a header that names no channels, more than CNT_MAX_CHANNELS or a rate of 0.
int cnt_parse_setup(const uint8_t *setup, CntLayout &out);
// Completes the layout from the electrode records (75 bytes each, `channels` of them) and the file's
// real length: the sample count (NumSamples, else what lies between the electrode records and the
// event table) and the multiplexing. 0, or -2 when the counted samples do not lie inside the file.
int cnt_parse_layout(const uint8_t *setup, const uint8_t *electrodes, int64_t file_size, CntLayout &out);
