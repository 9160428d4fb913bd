// The shape check of SML messages (see sml_shape.h). An element begins with its type-length field: bits
// 4 to 6 the type (0 octet string, 4 boolean, 5 signed, 6 unsigned, 7 list), the low 4 bits the length,
// more length nibbles following while bit 7 is set. For a list the length counts its elements; for
// everything else it counts the element's bytes, the type-length field included. A lone 01 is an
// optional element left out.
#include "devices/sml/sml_shape.h"

#include <cstdint>

namespace {

constexpr uint8_t T_OCTET = 0x00, T_BOOL = 0x40, T_SIGNED = 0x50, T_UNSIGNED = 0x60, T_LIST = 0x70;
constexpr uint32_t GET_LIST_RESPONSE = 0x701;
// Deeper nesting than any message has is refused rather than followed.
constexpr int MAX_DEPTH = 8;

struct Cursor {
    const uint8_t *p;
    int n;
    int pos = 0;

    bool atEnd() const { return pos >= n; }
    uint8_t peek() const { return p[pos]; }
    // The type and length of the element at pos, and the size of its type-length field.
    bool head(uint8_t &type, int &length, int &tlBytes) const
    {
        if (pos >= n)
            return false;
        uint8_t t = p[pos];
        type = t & 0x70;
        length = t & 0x0F;
        tlBytes = 1;
        while (t & 0x80) {
            if (pos + tlBytes >= n || tlBytes >= 4)
                return false;
            t = p[pos + tlBytes];
            if ((t & 0x70) != 0)
                return false; // continuation bytes carry only length
            length = (length << 4) | (t & 0x0F);
            ++tlBytes;
        }
        return true;
    }
    bool optionalSkipped()
    {
        if (pos < n && p[pos] == 0x01) {
            ++pos;
            return true;
        }
        return false;
    }
    // A scalar of the type with a data length in [minData, maxData] (bytes behind the type-length field).
    bool scalar(uint8_t wantType, int minData, int maxData, uint64_t *value = nullptr)
    {
        uint8_t type = 0;
        int length = 0, tl = 0;
        if (!head(type, length, tl) || type != wantType)
            return false;
        const int data = length - tl;
        if (data < minData || data > maxData || pos + length > n)
            return false;
        if (value) {
            uint64_t v = 0;
            for (int i = 0; i < data; ++i)
                v = (v << 8) | p[pos + tl + i];
            *value = v;
        }
        pos += length;
        return true;
    }
    bool octets(bool optional) { return (optional && optionalSkipped()) || scalar(T_OCTET, 0, 1 << 16); }
    bool list(int count)
    {
        uint8_t type = 0;
        int length = 0, tl = 0;
        if (!head(type, length, tl) || type != T_LIST || length != count)
            return false;
        pos += tl;
        return true;
    }
    bool listOfAny(int &count)
    {
        uint8_t type = 0;
        int tl = 0;
        if (!head(type, count, tl) || type != T_LIST)
            return false;
        pos += tl;
        return true;
    }
    // A time: left out, or seconds index or time stamp as a 32-bit number.
    bool time(bool optional)
    {
        if (optional && optionalSkipped())
            return true;
        uint64_t tag = 0;
        return list(2) && scalar(T_UNSIGNED, 1, 1, &tag) && (tag == 1 || tag == 2) && scalar(T_UNSIGNED, 1, 4);
    }
    bool value()
    {
        if (pos >= n)
            return false;
        const uint8_t type = p[pos] & 0x70;
        if (p[pos] == 0x01)
            return false; // the value is not optional
        switch (type) {
        case T_OCTET: return scalar(T_OCTET, 0, 1 << 16);
        case T_BOOL: return scalar(T_BOOL, 1, 1);
        case T_SIGNED: return scalar(T_SIGNED, 1, 8);
        case T_UNSIGNED: return scalar(T_UNSIGNED, 1, 8);
        default: return false;
        }
    }
    bool listEntry()
    {
        return list(7) && octets(false) && (optionalSkipped() || scalar(T_UNSIGNED, 1, 8)) && time(true) &&
               (optionalSkipped() || scalar(T_UNSIGNED, 1, 1)) && (optionalSkipped() || scalar(T_SIGNED, 1, 1)) &&
               value() && octets(true);
    }
    bool getListResponse()
    {
        if (!list(7) || !octets(true) || !octets(false) || !octets(true) || !time(true))
            return false;
        int entries = 0;
        if (!listOfAny(entries))
            return false;
        for (int i = 0; i < entries; ++i)
            if (!listEntry())
                return false;
        return octets(true) && time(true);
    }
    // Passes over one element of any shape (for messages of other kinds).
    bool skipAny(int depth = 0)
    {
        if (depth > MAX_DEPTH)
            return false;
        uint8_t type = 0;
        int length = 0, tl = 0;
        if (!head(type, length, tl))
            return false;
        if (type == T_LIST) {
            pos += tl;
            for (int i = 0; i < length; ++i)
                if (!skipAny(depth + 1))
                    return false;
            return true;
        }
        if (length < 1 || pos + length > n)
            return false;
        pos += length;
        return true;
    }
};

} // namespace

QByteArray sml_checked_list_messages(const QByteArray &payload)
{
    Cursor c{reinterpret_cast<const uint8_t *>(payload.constData()), int(payload.size())};
    QByteArray kept;
    while (!c.atEnd()) {
        if (c.peek() == 0x00) { // padding between and behind the messages
            ++c.pos;
            continue;
        }
        const int start = c.pos;
        // A message: transaction id, group, abort flag, the body (tag and content), CRC, end mark.
        if (!c.list(6) || !c.octets(false) || !(c.optionalSkipped() || c.scalar(T_UNSIGNED, 1, 1)) ||
            !(c.optionalSkipped() || c.scalar(T_UNSIGNED, 1, 1)) || !c.list(2))
            return kept;
        uint64_t tag = 0;
        if (!c.scalar(T_UNSIGNED, 1, 4, &tag))
            return kept;
        const bool wanted = tag == GET_LIST_RESPONSE;
        if (!(wanted ? c.getListResponse() : c.skipAny()))
            return kept;
        if (!(c.optionalSkipped() || c.scalar(T_UNSIGNED, 2, 2)))
            return kept;
        if (c.atEnd() || c.peek() != 0x00)
            return kept;
        ++c.pos;
        if (wanted)
            kept.append(payload.mid(start, c.pos - start));
    }
    return kept;
}
