// Reorganisation of a raw memory-card image (the recorder's multiplexed stream of all channels) into a
// sorted recording file in which each channel's samples lie together.
#pragma once

#include <QString>

#include <cstdint>

class QFile;
struct FILEHD;
struct CHANHD;
struct EF_CHANHD;

// Rewrites the raw image at path into a sorted file: the path itself, or for a file whose own name holds
// ".raw" that name cut there with ".zdd" appended. The raw image is kept unless it is itself the destination;
// the destination is replaced only once the sorted file is complete. 0, or -1 on any failure (an image
// without a single sample among them: the destination is left as it was).
int reorg(const QString &path);
// The sorted file a raw image at path becomes.
QString reorg_destination(const QString &path);

// Reads the h.blksiz raw channel headers of len bytes each from h.chnoff, and the two filler bytes,
// converting them into out. 0, or -1 when the file is too short.
int _rdrchead(QFile &f, CHANHD *out, int len, const FILEHD &h);
// Converts and writes count sorted channel headers of len bytes at the file's position, then the
// filler "xx". 0, or -1.
int _wrchead(QFile &f, const EF_CHANHD *headers, int len, int count);
// Sets the file's length. 0, or -1.
int _ss_size(QFile &f, int64_t length);
