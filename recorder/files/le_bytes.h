// Little-endian numbers of the outside formats the converters read and write (WAV, Neuroscan CNT, EDF):
// converted here and nowhere else, as the recorder family's big-endian numbers are in bigendian.h.
#pragma once

#include <QtEndian>

#include <bit>
#include <cstdint>

inline uint16_t get_le16(const uint8_t *p)
{
    return qFromLittleEndian<uint16_t>(p);
}
inline uint32_t get_le32(const uint8_t *p)
{
    return qFromLittleEndian<uint32_t>(p);
}
inline float get_lefloat(const uint8_t *p)
{
    return std::bit_cast<float>(get_le32(p));
}
inline void put_le16(uint8_t *p, uint16_t v)
{
    qToLittleEndian<uint16_t>(v, p);
}
inline void put_le32(uint8_t *p, uint32_t v)
{
    qToLittleEndian<uint32_t>(v, p);
}
