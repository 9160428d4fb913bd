// The one place where the recorder family's big-endian numbers meet host order: files and card blocks
// are read and written through these helpers only.
#pragma once

#include <QtEndian>

#include <cstdint>

inline uint16_t uwswap_get(const uint8_t *p)
{
    return qFromBigEndian<uint16_t>(p);
}
inline uint32_t ulswap_get(const uint8_t *p)
{
    return qFromBigEndian<uint32_t>(p);
}
inline void uwswap_put(uint8_t *p, uint16_t v)
{
    qToBigEndian<uint16_t>(v, p);
}
inline void ulswap_put(uint8_t *p, uint32_t v)
{
    qToBigEndian<uint32_t>(v, p);
}
