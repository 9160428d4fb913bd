// The online raw file: the recording that receives the samples of online acquisition while it runs. It
// is opened for an acquisition statement, filled through a 64 KB buffer of big-endian words, and closed
// with its final length written into its header.
#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>

class TCL_EXECUTE;

constexpr int RAW_BUFFER_BYTES = 65536;
constexpr qint64 RAW_FILELEN_OFFSET = 8; // the file-length field of the recording header
constexpr qint64 RAW_SWVERS_OFFSET = 24;  // the software-version field of the recording header

extern std::unique_ptr<QFile> orfp;        // the open online raw file, or none
extern uint8_t rawbuffer[RAW_BUFFER_BYTES]; // samples not yet written
extern int rwp;                            // write position in rawbuffer

// Opens the online raw file named by the recording folder (DEFINE ZDATH) and the test person's id, or
// the recording path itself when it ends in ".zdd", and writes its header for the online channels: 0;
// 1 when there is no recording path; 2 when the file cannot be opened or its header not written.
int32_t CreateZDD(TCL_EXECUTE &ex);
// Writes what the buffer holds, puts the file's length into its header and closes it; nothing when no
// raw file is open. False when a write of the file failed while it was open (a full disk): the file then
// holds the samples written before the failure, and failure, when given, "<path>: <the system's words>".
bool CLoseZDD(QString *failure = nullptr);
// Puts the recorder's firmware version into the open raw file's header as the file's software version;
// the file position stays where it was. Nothing when no raw file is open.
void Set_ZDD_Vers(int16_t vers);
// Appends one sample word (big-endian) to the open raw file through the buffer.
void raw_append(uint16_t word);
