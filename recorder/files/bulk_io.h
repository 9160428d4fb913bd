// Large reads and writes at given file positions for the converters, and the converters' output file:
// written under a work name beside its destination and put in the destination's place in one step
// only once complete.
#pragma once

#include "engine/whole_file.h"

#include <QFile>
#include <QString>

#include <cstdint>

// n bytes at position at of f into dst; false when they cannot all be read.
bool read_at(QFileDevice &f, int64_t at, uint8_t *dst, int64_t n);
// n bytes from src at position at of f; false when they cannot all be written.
bool write_at(QFileDevice &f, int64_t at, const uint8_t *src, int64_t n);
// Gives a new file its final length with the disk space set aside at once (where the file system can:
// a full disk shows here rather than halfway through, and the writes that fill the file in find their
// blocks ready); elsewhere the length alone. False with errno set when the disk has not the room.
bool reserve(QFileDevice &f, int64_t length);

// A converter's new file. A failed conversion leaves the destination as it was and no work file
// behind; a complete one replaces the destination by a rename, so it is never missing or half-written.
// When the destination already exists, its content is gone once the rename lands: the work file is
// then flushed to the disk first, so a power cut leaves either the old file or the whole new one, and
// its write-back is started while the conversion still runs (`written`) so that the final flush has
// little left. A new name needs no such wait: a converter's source stays where it was, and a copy that
// did not reach the disk is made again from it.
class ConverterOutput {
public:
    // The work file is made by the one whole-file writer's rule (whole_file.h): beside dest (a symbolic
    // link's target is written and the link stays), new each time, its name within the folder's limit,
    // the work files of earlier conversions that were killed removed first. It gets the permissions of
    // the file it replaces. A folder, a device, a pipe, or an existing destination that may not be
    // written, is refused and stays as it was.
    explicit ConverterOutput(const QString &dest);
    ~ConverterOutput();
    ConverterOutput(const ConverterOutput &) = delete;
    ConverterOutput &operator=(const ConverterOutput &) = delete;

    bool open();
    QFile &file() { return work_; }
    // reserve() on the work file, remembering the system's reason when the disk has not the room.
    bool reserve(int64_t length);
    // After each finished batch: hands what has been written so far to the disk when commit will flush.
    void written();
    // Puts the complete work file in the destination's place; false when that fails (the work file is
    // then removed and the destination left as it was).
    bool commit();
    // Why the output failed, in the system's words ("No space left on device"), for the line a
    // conversion prints when it fails.
    QString failure() const;

private:
    // A write that the disk takes only in part goes on with the rest, so that the failure that stopped
    // it is seen and its reason kept in errorString() (Qt gives back the short count alone).
    class WholeWrites : public QFile {
    protected:
        qint64 writeData(const char *data, qint64 len) override;
    };

    QString dest_;
    WorkFile work_file_;
    WholeWrites work_;
    bool replaces_ = false;
    QString failure_;
};

// The reason the last conversion failed, set by the converter where it stopped: one line for the
// print window, naming what could not be done.
QString &converter_failure();
// Sets the reason and gives back code, so a converter fails in one statement.
int conversion_failed(int code, const QString &reason);
// What a conversion that succeeded has to tell about the file (a channel taken in a form the user would
// not expect), one line for the print window; empty when there is nothing to tell.
QString &converter_notice();
