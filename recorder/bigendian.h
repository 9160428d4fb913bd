// The one place where the recorder family's big-endian numbers meet host order: recording files, their
// extension blocks and the card blocks are read and written through these helpers only. They work on byte
// buffers, so no record is ever laid over file bytes.
#pragma once

#include <QtEndian>

#include <bit>
#include <cstdint>

inline uint16_t get_be16(const uint8_t *p)
{
    return qFromBigEndian<uint16_t>(p);
}
inline int16_t get_be16s(const uint8_t *p)
{
    return int16_t(qFromBigEndian<uint16_t>(p));
}
inline uint32_t get_be32(const uint8_t *p)
{
    return qFromBigEndian<uint32_t>(p);
}
inline int32_t get_be32s(const uint8_t *p)
{
    return int32_t(qFromBigEndian<uint32_t>(p));
}
// An IEEE single-precision float stored big-endian.
inline float get_befloat(const uint8_t *p)
{
    return std::bit_cast<float>(get_be32(p));
}

inline void put_be16(uint8_t *p, uint16_t v)
{
    qToBigEndian<uint16_t>(v, p);
}
inline void put_be32(uint8_t *p, uint32_t v)
{
    qToBigEndian<uint32_t>(v, p);
}
inline void put_befloat(uint8_t *p, float f)
{
    put_be32(p, std::bit_cast<uint32_t>(f));
}
