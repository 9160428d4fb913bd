// Script arrays: storage, definition, and the whole-array operations of the array statements, as plain
// functions over ABUFF records. Each returns 0 or the runtime error code its statement ends the run with.
#pragma once

#include "engine/TCL_structs.h"

#include <cstdint>

// FLAGS bits the array statements act on.
constexpr uint16_t AF_SHIFT = 0x0010;       // list assignments append at the end
constexpr uint16_t AF_MAILBOX_REQ = 0x0080; // at definition: store in the eye-tracker mailbox
constexpr uint16_t AF_FILL_MARKS = 0x7F80;  // bits 7..14: marks of the online fill (end reached, ...)
constexpr uint16_t AF_MAILBOX = 0x8000;     // the storage lies in the mailbox

constexpr uint32_t MAILBOX_ARRAY_MAX = 1024; // most elements of an array in the mailbox
// Most elements a definition takes (1 GiB of doubles): a larger, negative or non-finite size is a memory
// error rather than an allocation the system cannot honour.
constexpr uint32_t ARRAY_MAX_SIZE = 1u << 27;
// Spare zeroed elements behind every array's last one, as the classic allocation gave.
constexpr uint32_t ARRAY_SPARE = 8;

// Releases an array's storage (mailbox storage is handed back, never freed): ADRESS none, SIZE 0.
void free_abuff(ABUFF &a);
// The end of a run: every numbered array is released; alias arrays keep their storage and values.
void release_run_arrays();
// Every array, numbered and alias (program start, for tests).
void release_all_arrays();

// SET ALEN: frees the old storage and defines the array anew.
uint16_t define_array(ABUFF &a, double size, double flags, double channel, double trchan, double trval,
                      double trflg);
// Gives an undefined array `size` zeroed elements, CPOS 0, FLAGS 0, CHANNEL 0 (the copy forms).
bool allocate_like(ABUFF &a, uint32_t size);

// Frees the old storage and gives the array `size` zeroed elements (SIZE = size); the other fields stay,
// but storage that lay in the eye-tracker mailbox is no longer there. False when the storage cannot be
// had (size above ARRAY_MAX_SIZE, or no memory): the array is then undefined.
bool redefine_elements(ABUFF &a, uint32_t size);

// The element a 1-based script index names, or none when the index is not 1 .. SIZE (NaN included).
double *array_element(ABUFF &a, double index);
// Stores a position computed in doubles (the element-0 form): truncated toward zero to 64 bits, of which
// the low 32 are kept (NaN and out-of-range values give 0).
void array_set_cpos(ABUFF &a, double position);

// One value of a list assignment: at CPOS (wrapping) or, in shift mode, appended at the end.
uint16_t array_list_store(ABUFF &a, double v);
// a op= v for every element ("+=", "-=", "/=", "*="); "%=" and an undefined array are array errors.
uint16_t array_apply_value(ABUFF &a, uint16_t op, double v);
// d op= s: copy (resampling when sizes differ and op is "="), or element-wise combination.
uint16_t array_assign_array(ABUFF &d, const ABUFF &s, uint16_t op);
// d = s1 op s2 (OP_PLUS .. OP_DIV); all three of equal size.
uint16_t array_combine(ABUFF &d, const ABUFF &s1, uint16_t op, const ABUFF &s2);
// d = s1 op v; d and s1 of equal size.
uint16_t array_combine_value(ABUFF &d, const ABUFF &s1, uint16_t op, double v);
// Resamples s into d, d keeping its size: the mean of whole blocks when s is a multiple of d's size,
// otherwise the element at trunc(s * i / m).
void transbuff(const ABUFF &s, ABUFF &d);

// CLR and SORT of an array: nothing for an undefined one.
void array_clear(ABUFF &a);
void array_sort(ABUFF &a);
// NORMA n: rotates the ring buffer so the element at CPOS comes first; CPOS 0.
uint16_t array_normalize(int32_t n);
// ASORT n, pos, cols, lines.
uint16_t array_asort(int32_t n, double pos, double cols, double lines);
// The row sort of a table of `lines` rows of `cols` values by column |pos| (descending for pos < 0).
void a2sort(double *table, int32_t cols, int32_t lines, int32_t pos);
// ACLR n.
uint16_t array_aclr(int32_t n);
// ACOPY src, soff, dst, doff, count (array numbers 1 .. 100, offsets 0-based).
uint16_t array_acopy(int32_t src, int32_t soff, int32_t dst, int32_t doff, int32_t count);
