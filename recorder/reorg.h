// Reorganisation of a raw memory-card image (the recorder's multiplexed stream of all channels) into a
// sorted recording file in which each channel's samples lie together.
#pragma once

#include <QString>

// Rewrites the raw image at path into a sorted file: the path itself, or for a path containing ".raw"
// the path cut there with ".zdd" appended. The raw image is kept unless it is itself the destination;
// the destination is replaced only once the sorted file is complete. 0, or -1 on any failure.
int reorg(const QString &path);
