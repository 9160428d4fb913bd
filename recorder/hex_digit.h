// The value of one hexadecimal digit, for every reader of hexadecimal text in the recorder (definition
// files, the trigger box lines, SPIL sources, firmware images and the bootloader's answers).
#pragma once

#include <cstdint>

// 0..15, or -1 for anything that is no hexadecimal digit (a negative char never is one).
constexpr int hex_digit(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

constexpr int hex_digit(char c)
{
    return hex_digit(uint32_t(uint8_t(c)));
}
