// The raw answer record: one line of hexadecimal fields per run, each followed by a TAB, appended to
// coutput.txt in the temporary folder while the run goes on; BACK cuts it back to a save point, and the
// end of the run copies it to routput_<user id>.txt in the home folder and appends it to the
// participant's archive.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace qdf {

// Record marks.
enum RecordMark : uint8_t {
    REC_SUM = 0xF1,
    REC_TIME = 0xF2,
    REC_PICKER = 0xF3,
    REC_USER = 0xF4,
    REC_MULTI = 0xF5,
    REC_CHOICE = 0xF6,
    REC_ENDSUB = 0xF7,
    REC_BEGSUB = 0xF8,
    REC_TEXT = 0xF9,
    REC_VALUE = 0xFB,
    REC_TIMOUT = 0xFE,
    REC_ENDINP = 0xFF,
};

// The kind byte of a position record (GPS, compiled into TIMS with NUM 9): four coordinate bytes follow it.
// Every other time record holds its page's value in two bytes.
constexpr uint8_t POSITION_KIND = 9;

class RawRecord {
public:
    // Creates or empties coutput.txt in the folder. The line is also kept in memory, so a record that
    // cannot be written there is still copied at the end; false when the file could not be created (the
    // reason then kept for finish()).
    bool create(const QString &folder);
    void byte(unsigned v);         // "%02x\t"
    void word(unsigned v);         // "%04x\t"
    void decimal(double v);        // "%.2f\t"
    // "%s\t" in UTF-8. TABs, carriage returns and line feeds become blanks: they would split the record.
    void text(const QString &s);
    uint32_t length() const { return uint32_t(line.size()); }
    // Cuts the record back to `len` bytes (the save point BACK returns to).
    void truncate(uint32_t len);
    // Ends the line, copies it (at most 32768 bytes) to routput_<id>.txt in the home folder, replacing
    // an earlier copy, appends the whole line to rarchive_<id>.txt there, and closes the record. Each of
    // the three files that could not be written all through (coutput.txt too) is added to unwritten as
    // "<path>: <reason>"; copied, when given, tells whether the copy was written.
    void finish(const QString &homeFolder, const QString &userId, QStringList &unwritten, bool *copied = nullptr);
    const QByteArray &bytes() const { return line; }
    bool isOpen() const { return open; }

    static QString copyName(const QString &userId);
    static QString archiveName(const QString &userId);

private:
    void append(const QByteArray &field);
    // A write to coutput.txt failed: the file is closed and the reason kept (the line goes on in memory).
    void fail(const QString &reason);
    // Each change of coutput.txt is made under the lock of a write in place, waited for as such a write
    // waits, and let go after it: false (failed) when the wait was refused.
    bool lockFile();
    QByteArray line;
    QFile file;
    QString path;    // coutput.txt in the temporary folder
    QString failure; // why coutput.txt was not written all through; empty while it is
    bool open = false;
};

// An id as it stands in the name of every file made for it (the raw record's copy and archive, the
// result table and workbook, the upload's file): letters, marks and digits of any script, '-', '_' and
// '.' (not leading) as they are; every other character (a separator, a control character, a blank, '%'
// itself) as '%' and the two hexadecimal digits of each of its UTF-8 bytes ("a/b" gives "a%2Fb"). So no
// two ids share a name, and an id of ASCII letters, digits, '-', '_' and '.' names its files as it always
// has. An empty id gives `empty`.
QString safe_file_id(const QString &id, const QString &empty = QStringLiteral("default"));

} // namespace qdf
