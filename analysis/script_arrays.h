// How the analysis routines reach the script arrays: the 1-based number check, and the replacement of an
// array by a new zeroed block that a routine fills before it takes the old block's place (so a routine
// whose destination is also its source reads the old values to the end).
#pragma once

#include "engine/TCL_structs.h"
#include "engine/arrays.h"

#include <cstdint>
#include <new>

// Script array n (1 .. 100), or none.
inline ABUFF *script_array(int32_t n)
{
    return n >= 1 && n <= NUM_ABUFFERS ? &abuffers[n - 1] : nullptr;
}

// Script array n when it has elements, or none.
inline ABUFF *filled_array(int32_t n)
{
    ABUFF *a = script_array(n);
    return a && a->SIZE != 0 && a->ADRESS ? a : nullptr;
}

// A new zeroed block of `size` elements with the spare elements behind them, owned until commit() hands it
// to an array; released when it was never committed.
class NewArray {
public:
    explicit NewArray(uint32_t size) : size_(size)
    {
        if (size <= ARRAY_MAX_SIZE)
            data_ = new (std::nothrow) double[size_t(size) + ARRAY_SPARE]();
    }
    ~NewArray() { delete[] data_; }
    NewArray(const NewArray &) = delete;
    NewArray &operator=(const NewArray &) = delete;

    bool ok() const { return data_ != nullptr; }
    double *data() { return data_; }
    double &operator[](size_t i) { return data_[i]; }

    // Releases the array's old storage (mailbox storage is handed back) and puts this block in its place.
    void commit(ABUFF &a)
    {
        free_abuff(a);
        a.ADRESS = data_;
        a.SIZE = size_;
        a.FLAGS &= uint16_t(~(AF_MAILBOX | AF_MAILBOX_REQ));
        data_ = nullptr;
    }

private:
    double *data_ = nullptr;
    uint32_t size_ = 0;
};
