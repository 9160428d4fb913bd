// What the SPIL compiler shows and asks: the print window it shares with the script engine, its open and
// save panels, the conversion of texts into the recorder display's character set, and the upload of a
// compiled program to a program slot of the recorder as Motorola S-records over port 1.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace spil {

// Appends text to the print window (created when there is none); every CR becomes a line feed, and the
// window scrolls to its end at most every 500 ms.
void Print(const QString &text);
// An open panel for one file, and a save panel with a proposed name: the chosen path, or a null text.
QString SelectFile(const QString &message);
QString wSelectFile(const QString &message, const QString &fname);

// The umlauts and sharp s of the editor's character set as the recorder's display shows them.
uint8_t cnvchar(uint8_t c);
QByteArray _spezscpy(const QByteArray &text);

// The S-record stream of one program file for a slot, as the upload sends it (without the waits).
QByteArray srecord_header();
QByteArray srecord_data(uint32_t address, const uint8_t *data, int count);
QByteArray srecord_end();
QByteArray srecord_slot(int slot, int length);

// Most bytes of a program file the upload sends.
constexpr int UPLOAD_MAX = 10000;
// Sends the program file to program slot 0..3 of the recorder on port 1: 0, or -1 when the file cannot
// be read, the slot is outside 0..3 (nothing is sent then) or the recorder does not answer (its alert).
int32_t SendSpil(const QString &path, int slot);

} // namespace spil
