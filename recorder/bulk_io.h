// Large reads and writes at given file positions for the converters, and the early start of a new
// file's write-back to the disk: a converter hands its finished ranges to the disk while it computes
// the next ones, so the flush that makes the file durable before it replaces the destination has
// little left to wait for.
#pragma once

#include <QFileDevice>

#include <cstdint>

// n bytes at position at of f into dst; false when they cannot all be read.
bool read_at(QFileDevice &f, int64_t at, uint8_t *dst, int64_t n);
// n bytes from src at position at of f; false when they cannot all be written.
bool write_at(QFileDevice &f, int64_t at, const uint8_t *src, int64_t n);
// Starts writing what lies written in f to the disk without waiting for it (where the system offers
// that; elsewhere the final flush does all of it). Only a head start: durability still comes from the
// flush before the file is put in place.
void start_writeback(QFileDevice &f);
