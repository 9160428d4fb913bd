#include "engine/arrays.h"

#include "engine/convert.h"
#include "engine/extension.h"
#include "engine/timebase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

bool defined(const ABUFF &a)
{
    return a.SIZE != 0 && a.ADRESS;
}

double *new_elements(uint32_t size)
{
    return new (std::nothrow) double[size_t(size) + ARRAY_SPARE]();
}

// The numbered array n (1 .. 100), or none.
ABUFF *numbered(int32_t n)
{
    return n >= 1 && n <= NUM_ABUFFERS ? &abuffers[n - 1] : nullptr;
}

// The element-wise loops are kept free of calls and branches so the compiler vectorises them.
template <typename Op>
void each_value(double *d, const double *s, uint32_t n, double v, Op op)
{
    for (uint32_t i = 0; i < n; ++i)
        d[i] = op(s[i], v);
}

template <typename Op>
void each_pair(double *d, const double *a, const double *b, uint32_t n, Op op)
{
    for (uint32_t i = 0; i < n; ++i)
        d[i] = op(a[i], b[i]);
}

// Applies an arithmetic operator (in either of its two spellings) to each element; false for any other.
template <typename Loop>
bool with_operator(uint16_t op, Loop loop)
{
    switch (op) {
    case OP_PLUS:
    case OP_PEQU:
        loop([](double x, double y) { return x + y; });
        return true;
    case OP_MINUS:
    case OP_MEQU:
        loop([](double x, double y) { return x - y; });
        return true;
    case OP_MULT:
    case OP_XEQU:
        loop([](double x, double y) { return x * y; });
        return true;
    case OP_DIV:
    case OP_DEQU:
        loop([](double x, double y) { return x / y; });
        return true;
    default:
        return false;
    }
}

} // namespace

void free_abuff(ABUFF &a)
{
    if (a.ADRESS) {
        engine_queries().releasingArray(a.ADRESS);
        if (a.FLAGS & AF_MAILBOX)
            engine_queries().Return_IPC_Memory();
        else
            delete[] a.ADRESS;
        a.ADRESS = nullptr;
    }
    // An array that was never made is not written: the run end then leaves its memory untouched.
    if (a.SIZE)
        a.SIZE = 0;
}

void release_run_arrays()
{
    for (ABUFF &a : abuffers)
        free_abuff(a);
}

void release_all_arrays()
{
    for (ABUFF *table : {abuffers, aabuffers})
        for (int i = 0; i < NUM_ABUFFERS; ++i) {
            free_abuff(table[i]);
            table[i] = ABUFF{};
        }
}

uint16_t define_array(ABUFF &a, double size, double flags, double channel, double trchan, double trval,
                      double trflg)
{
    free_abuff(a);
    a.CPOS = 0;
    a.FLAGS = uint16_t(trunc_u16(flags));
    // A negative, non-finite or absurd size is refused like a failed allocation: the array stays
    // undefined and no SIZE ever claims more elements than the storage holds.
    const bool valid = size > -1.0 && size < double(ARRAY_MAX_SIZE) + 1.0;
    const uint32_t n = valid ? uint32_t(std::max(0.0, std::trunc(size))) : 0;
    if (a.FLAGS & AF_MAILBOX_REQ) {
        double *block = valid && n <= MAILBOX_ARRAY_MAX ? engine_queries().ipcValueBlock() : nullptr;
        if (!block)
            return RT_MEMORY_ERROR;
        a.ADRESS = block;
        a.FLAGS |= AF_MAILBOX;
    } else {
        a.FLAGS &= uint16_t(~AF_MAILBOX);
        if (!valid)
            return RT_MEMORY_ERROR;
        if (n) {
            a.ADRESS = new_elements(n);
            if (!a.ADRESS)
                return RT_MEMORY_ERROR;
        }
    }
    a.SIZE = n;
    a.CHANNEL = trunc_u16(channel);
    a.TR_CHAN = trunc_u16(trchan);
    a.TR_VAL = trunc_u16(trval);
    a.TR_FLG = trunc_u16(trflg);
    return NO_RTERROR;
}

bool redefine_elements(ABUFF &a, uint32_t size)
{
    free_abuff(a);
    a.FLAGS &= uint16_t(~AF_MAILBOX);
    if (size == 0)
        return true;
    if (size > ARRAY_MAX_SIZE)
        return false;
    a.ADRESS = new_elements(size);
    if (!a.ADRESS)
        return false;
    a.SIZE = size;
    return true;
}

bool allocate_like(ABUFF &a, uint32_t size)
{
    if (size == 0)
        return true;
    double *p = new_elements(size);
    if (!p)
        return false;
    a.ADRESS = p;
    a.SIZE = size;
    a.CPOS = 0;
    a.FLAGS = 0;
    a.CHANNEL = 0;
    return true;
}

double *array_element(ABUFF &a, double index)
{
    if (!(index >= 1.0) || index > double(a.SIZE) || !a.ADRESS)
        return nullptr;
    return &a.ADRESS[uint32_t(index) - 1];
}

void array_set_cpos(ABUFF &a, double position)
{
    a.CPOS = uint32_t(uint64_t(trunc64(position)));
}

uint16_t array_list_store(ABUFF &a, double v)
{
    if (!defined(a))
        return RT_ARRAY_ERROR;
    if (a.FLAGS & AF_SHIFT) {
        std::memmove(a.ADRESS, a.ADRESS + 1, size_t(a.SIZE - 1) * sizeof(double));
        a.ADRESS[a.SIZE - 1] = v;
        return NO_RTERROR;
    }
    if (a.CPOS >= a.SIZE)
        a.CPOS = 0;
    a.ADRESS[a.CPOS] = v;
    if (++a.CPOS >= a.SIZE)
        a.CPOS = 0;
    return NO_RTERROR;
}

uint16_t array_apply_value(ABUFF &a, uint16_t op, double v)
{
    if (!defined(a) || op == OP_YEQU)
        return RT_ARRAY_ERROR;
    with_operator(op, [&](auto f) { each_value(a.ADRESS, a.ADRESS, a.SIZE, v, f); });
    return NO_RTERROR;
}

uint16_t array_assign_array(ABUFF &d, const ABUFF &s, uint16_t op)
{
    if (!defined(d) && defined(s) && !allocate_like(d, s.SIZE))
        return RT_INDEX_ERROR;
    if (!defined(s) || !defined(d))
        return RT_ARRAY_ERROR;
    if (op == OP_EQU) {
        if (d.SIZE == s.SIZE)
            std::memmove(d.ADRESS, s.ADRESS, size_t(s.SIZE) * sizeof(double));
        else
            transbuff(s, d);
        return NO_RTERROR;
    }
    if (d.SIZE != s.SIZE || op == OP_YEQU)
        return RT_ARRAY_ERROR;
    with_operator(op, [&](auto f) { each_pair(d.ADRESS, d.ADRESS, s.ADRESS, d.SIZE, f); });
    return NO_RTERROR;
}

uint16_t array_combine(ABUFF &d, const ABUFF &s1, uint16_t op, const ABUFF &s2)
{
    if (!defined(d) || !defined(s1) || !defined(s2) || d.SIZE != s1.SIZE || d.SIZE != s2.SIZE)
        return RT_ARRAY_ERROR;
    with_operator(op, [&](auto f) { each_pair(d.ADRESS, s1.ADRESS, s2.ADRESS, d.SIZE, f); });
    return NO_RTERROR;
}

uint16_t array_combine_value(ABUFF &d, const ABUFF &s1, uint16_t op, double v)
{
    if (!defined(d) || !defined(s1) || d.SIZE != s1.SIZE)
        return RT_ARRAY_ERROR;
    with_operator(op, [&](auto f) { each_value(d.ADRESS, s1.ADRESS, d.SIZE, v, f); });
    return NO_RTERROR;
}

void transbuff(const ABUFF &s, ABUFF &d)
{
    if (!defined(s) || !defined(d))
        return;
    const uint64_t sn = s.SIZE, m = d.SIZE;
    if (sn < m || sn % m != 0) {
        for (uint64_t i = 0; i < m; ++i)
            d.ADRESS[i] = s.ADRESS[sn * i / m];
        return;
    }
    const uint64_t block = sn / m;
    for (uint64_t i = 0; i < m; ++i) {
        double sum = 0;
        for (uint64_t j = i * block; j < (i + 1) * block; ++j)
            sum += s.ADRESS[j];
        d.ADRESS[i] = sum / double(block);
    }
}

void array_clear(ABUFF &a)
{
    if (defined(a))
        std::fill_n(a.ADRESS, a.SIZE, 0.0);
}

void array_sort(ABUFF &a)
{
    if (!defined(a))
        return;
    // NaNs go behind every number first: a comparison that is false both ways for them would break the
    // sort's ordering and let it run off the end of the array.
    double *end = std::partition(a.ADRESS, a.ADRESS + a.SIZE, [](double x) { return !std::isnan(x); });
    std::sort(a.ADRESS, end);
}

uint16_t array_normalize(int32_t n)
{
    ABUFF *a = numbered(n);
    if (!a || !defined(*a))
        return RT_ARRAY_ERROR;
    // A CPOS at or beyond the end (set through the element-0 form) is where the next list value would
    // land after wrapping to 0: the ring already starts at the first element.
    if (a->CPOS != 0 && a->CPOS < a->SIZE)
        std::rotate(a->ADRESS, a->ADRESS + a->CPOS, a->ADRESS + a->SIZE);
    a->CPOS = 0;
    return NO_RTERROR;
}

bool a2sort(double *table, int32_t cols, int32_t lines, int32_t pos)
{
    if (lines <= 1 || cols < 1 || pos == 0 || pos < -cols || pos > cols)
        return true;
    const int32_t key = (pos < 0 ? -pos : pos) - 1;
    const bool descending = pos < 0;
    // A reversed table of many rows takes as many passes as it has rows: the stop chord is asked
    // between passes, so such a sort never holds the workbench beyond the user's reach.
    StopChordPoll stop;
    for (int32_t pass = 0; pass < lines; ++pass) {
        if (stop.after(uint32_t(lines)))
            return false;
        bool swapped = false;
        for (int32_t r = 0; r + 1 < lines; ++r) {
            double *row = table + int64_t(r) * cols;
            double *nextrow = row + cols;
            const bool out_of_order = descending ? row[key] < nextrow[key] : row[key] > nextrow[key];
            if (out_of_order) {
                std::swap_ranges(row, row + cols, nextrow);
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
    return true;
}

uint16_t array_asort(int32_t n, double pos, double cols, double lines)
{
    ABUFF *a = numbered(n);
    if (!a || !defined(*a))
        return RT_ARRAY_ERROR;
    if (pos == 0) {
        array_sort(*a);
    } else {
        // A table that would reach outside the array (a product above SIZE, or a negative or absent
        // row width that turns the row walk backwards) is refused.
        const int64_t c = trunc32(cols), l = trunc32(lines);
        if (trunc64(cols * lines) > int64_t(a->SIZE) || c < 1 || l < 0 || c * l > int64_t(a->SIZE))
            return RT_ARRAY_ERROR;
        // The key column is checked again after its conversion: a NaN passes every comparison in
        // doubles and converts to the most negative integer, which named a column gigabytes away.
        int32_t p = trunc32(pos);
        if (std::fabs(pos) < 1 || std::fabs(pos) > cols || p == 0 || p < -c || p > c)
            p = 1;
        if (!a2sort(a->ADRESS, int32_t(c), int32_t(l), p))
            return RT_BREAK_ERROR;
    }
    a->CPOS = 0;
    a->FLAGS &= uint16_t(~AF_FILL_MARKS);
    return NO_RTERROR;
}

uint16_t array_aclr(int32_t n)
{
    ABUFF *a = numbered(n);
    if (!a || !defined(*a))
        return RT_ARRAY_ERROR;
    std::fill_n(a->ADRESS, a->SIZE, 0.0);
    a->CPOS = 0;
    a->FLAGS &= uint16_t(~AF_FILL_MARKS);
    return NO_RTERROR;
}

uint16_t array_acopy(int32_t src, int32_t soff, int32_t dst, int32_t doff, int32_t count)
{
    ABUFF *s = numbered(src);
    ABUFF *d = numbered(dst);
    if (!s || !defined(*s) || !d)
        return RT_INDEX_ERROR;
    if (!defined(*d) && !allocate_like(*d, s->SIZE))
        return RT_INDEX_ERROR;
    if (soff < 0 || uint32_t(soff) >= s->SIZE)
        soff = 0;
    if (doff < 0 || uint32_t(doff) >= d->SIZE)
        doff = 0;
    if (count == 0)
        return NO_RTERROR;
    uint32_t si = uint32_t(soff), di = uint32_t(doff);
    // Element by element and forward, so an overlapping copy inside one array behaves as it always did.
    for (int64_t done = 0; si < s->SIZE && di < d->SIZE && (count < 0 || done < count); ++done)
        d->ADRESS[di++] = s->ADRESS[si++];
    return NO_RTERROR;
}
