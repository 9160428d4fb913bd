// Array statements: definition, element and whole-array assignments, CLR and SORT of an array, NORMA,
// ST2A, ASORT, ACLR, ACOPY. The work is done by the plain functions of arrays.h.
#include "engine/array_io.h"
#include "engine/arrays.h"
#include "engine/convert.h"
#include "engine/extension.h"
#include "engine/handlers.h"
#include "engine/text_files.h"

namespace {

// The array a compiled reference names: a numbered array index or an alias position, checked against
// the table (a damaged program must not reach outside it).
ABUFF *table_entry(TCL_EXECUTE &ex, ABUFF *table, uint16_t index)
{
    // The index is unsigned, so this one comparison covers the whole range. A null return means
    // the run has already been failed; callers test it before touching the array.
    if (index >= NUM_ABUFFERS) {
        ex.fail(RT_ARRAY_ERROR);
        return nullptr;
    }
    return &table[index];
}

// I_ABUFFD n - 1 / I_AABUFFD position; size, flags, channel, trigger channel, trigger value, trigger flags.
void define(TCL_EXECUTE &ex, PC_P &ic, ABUFF *table)
{
    ABUFF *a = table_entry(ex, table, ex.rd16(ic));
    // The operands are read in a loop because C++ leaves the evaluation order of function
    // arguments open, and each getnum moves ic on. They are read even when the array was refused,
    // which is tested only afterwards.
    double v[6];
    for (double &x : v)
        x = ex.getnum(ic);
    if (a && !ex.rterror)
        ex.fail(define_array(*a, v[0], v[1], v[2], v[3], v[4], v[5]));
}

void h_abuffd(TCL_EXECUTE &ex, PC_P &ic) { define(ex, ic, abuffers); }
void h_aabuffd(TCL_EXECUTE &ex, PC_P &ic) { define(ex, ic, aabuffers); }

// I_ABUFF_R n - 1 / I_ABUFFA_R position; index; operator; value. Index 0 of a numbered array names its
// CPOS; any other index must name an element, checked before the value is evaluated.
void element(TCL_EXECUTE &ex, PC_P &ic, ABUFF *table)
{
    ABUFF *a = table_entry(ex, table, ex.rd16(ic));
    const double index = ex.getnum(ic);
    if (!a || ex.rterror)
        return;
    if (index == 0 && table == abuffers) {
        // The assignment works on a copy, so a compound operator starts from the current position
        // and array_set_cpos sees only a finished result: with CPOS at 5, "+= 3" hands it 8. An
        // error in the expression leaves CPOS alone.
        double position = a->CPOS;
        ex.assign_number(position, ic);
        if (!ex.rterror)
            array_set_cpos(*a, position);
        return;
    }
    double *e = array_element(*a, index);
    if (!e)
        return ex.fail(RT_INDEX_ERROR);
    ex.assign_number(*e, ic);
}

void h_abuff_r(TCL_EXECUTE &ex, PC_P &ic) { element(ex, ic, abuffers); }
void h_abuffa_r(TCL_EXECUTE &ex, PC_P &ic) { element(ex, ic, aabuffers); }

// The word at ic without consuming it (0 outside the buffer).
uint16_t peek16(TCL_EXECUTE &ex, PC_P ic)
{
    // Both bytes of the word must lie inside the buffer, so the last position that can be read is
    // PBUFF_SIZE - 2.
    return ic <= PBUFF_SIZE - 2 ? load_u16(ex.program.pbuff.get() + ic) : 0;
}

// I_ABUFF_AR n - 1 / I_ABUFF__A_AR position; operator; one right-hand kind.
void whole(TCL_EXECUTE &ex, PC_P &ic, ABUFF *table)
{
    ABUFF *d = table_entry(ex, table, ex.rd16(ic));
    const uint16_t op = ex.rd16(ic);
    const uint16_t kind = ex.rd16(ic);
    if (!d || ex.rterror)
        return;
    switch (kind) {
    case I_ABUFF_NUMARG:
        // A list holds one marker word before each value, and the first marker was already
        // consumed as kind. Three values therefore take three passes and two skipped markers. Each
        // value is stored before the next is evaluated, so an error at the third leaves the first
        // two in the array.
        for (;;) {
            const double v = ex.getnum(ic);
            if (ex.rterror)
                return;
            if (const uint16_t err = array_list_store(*d, v))
                return ex.fail(err);
            // Only looked at, not consumed: a word that is no list marker belongs to whatever
            // follows this statement.
            if (peek16(ex, ic) != I_ABUFF_NUMARG)
                return;
            ic += 2;
        }
    case I_ABUFF_SARG: {
        const double v = ex.getnum(ic);
        if (!ex.rterror)
            ex.fail(array_apply_value(*d, op, v));
        return;
    }
    case I_ABUFF_COPY:
    case I_ABUFF_A_COPY: {
        // The kind word, not the destination, selects the source table, so numbered and alias
        // arrays can be mixed in one statement.
        ABUFF *s = table_entry(ex, kind == I_ABUFF_COPY ? abuffers : aabuffers, ex.rd16(ic));
        if (s && !ex.rterror)
            ex.fail(array_assign_array(*d, *s, op));
        return;
    }
    case I_ABUFF_MATH1:
    case I_ABUFF_A_MATH1: {
        ABUFF *s1 = table_entry(ex, kind == I_ABUFF_MATH1 ? abuffers : aabuffers, ex.rd16(ic));
        const uint16_t combine = ex.rd16(ic);
        // After the combining operator comes either a marker for a second array or a plain
        // expression. The word is peeked because in the second case getnum needs it as the start
        // of the expression.
        const uint16_t next = peek16(ex, ic);
        if (next == I_ABUFF_MATH2 || next == I_ABUFF_A_MATH2) {
            ic += 2;
            ABUFF *s2 = table_entry(ex, next == I_ABUFF_MATH2 ? abuffers : aabuffers, ex.rd16(ic));
            if (s1 && s2 && !ex.rterror)
                ex.fail(array_combine(*d, *s1, combine, *s2));
            return;
        }
        const double v = ex.getnum(ic);
        if (s1 && !ex.rterror)
            ex.fail(array_combine_value(*d, *s1, combine, v));
        return;
    }
    case I_ZDDCHAN: {
        const double ch = ex.getnum(ic);
        const double offset = ex.getnum(ic);
        if (ex.rterror)
            return;
        // Loading accepts only plain "=" and an array that has a size; both are checked before the
        // load is asked for, so a refused statement leaves the array unchanged.
        if (op != OP_EQU || d->SIZE == 0)
            return ex.fail(RT_ARRAY_ERROR);
        if (engine_queries().loadZddChan(trunc_u16(ch), trunc_u32(offset), *d) != 0)
            ex.fail(RT_IO_ERROR);
        return;
    }
    case I_BINFILE: {
        const QString path = ex.getstr(ic);
        if (ex.rterror)
            return;
        if (op != OP_EQU || d->SIZE == 0)
            return ex.fail(RT_ARRAY_ERROR);
        if (LoadArray(ex.ConstructPath(path), *d) != 0)
            ex.fail(RT_IO_ERROR);
        return;
    }
    default:
        return;
    }
}

void h_abuff_ar(TCL_EXECUTE &ex, PC_P &ic) { whole(ex, ic, abuffers); }
void h_aabuff_ar(TCL_EXECUTE &ex, PC_P &ic) { whole(ex, ic, aabuffers); }

// Table and operation are template arguments, so each instance is an ordinary function with the
// handler signature and fits the dispatch table without a wrapper.
template <ABUFF *Table, void (*Op)(ABUFF &)>
void per_array(TCL_EXECUTE &ex, PC_P &ic)
{
    if (ABUFF *a = table_entry(ex, Table, ex.rd16(ic)); a && !ex.rterror)
        Op(*a);
}

void h_norma(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        ex.fail(array_normalize(trunc16(n)));
}

void h_st2a(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString path = ex.getstr(ic);
    const double n = ex.getnum(ic);
    const double k = ex.getnum(ic);
    if (ex.rterror)
        return;
    const int16_t a = trunc16(n);
    // Tested while still signed: cast to uint16_t first, -1 would turn into 65535. Array numbers
    // here count from 1, so NUM_ABUFFERS itself is valid.
    if (a < 1 || a > NUM_ABUFFERS)
        return ex.fail(RT_ARRAY_ERROR);
    // Written as a negation so that NaN is refused too; "k < 1" would be false for it and let it
    // through.
    if (!(k >= 1))
        return ex.fail(RT_PARAM_ERROR);
    if (stringtable2array(ex.ConstructPath(path), uint16_t(a), trunc_u16(k), 0) != 0)
        ex.fail(RT_IO_ERROR);
}

void h_asort(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[4];
    for (double &x : v)
        x = ex.getnum(ic);
    if (!ex.rterror)
        ex.fail(array_asort(trunc16(v[0]), v[1], v[2], v[3]));
}

void h_aclr(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        ex.fail(array_aclr(trunc16(n)));
}

void h_acopy(TCL_EXECUTE &ex, PC_P &ic)
{
    int32_t v[5];
    for (int32_t &x : v)
        x = trunc32(ex.getnum(ic));
    if (!ex.rterror)
        ex.fail(array_acopy(v[0], v[1], v[2], v[3], v[4]));
}

} // namespace

void register_array_handlers(HandlerTable &t)
{
    t[I_ABUFFD] = h_abuffd;
    t[I_AABUFFD] = h_aabuffd;
    t[I_ABUFF_R] = h_abuff_r;
    t[I_ABUFFA_R] = h_abuffa_r;
    t[I_ABUFF_AR] = h_abuff_ar;
    t[I_ABUFF__A_AR] = h_aabuff_ar;
    t[I_CLR_ABF] = per_array<abuffers, array_clear>;
    t[I_CLR__A_ABF] = per_array<aabuffers, array_clear>;
    t[I_SORT_ABF] = per_array<abuffers, array_sort>;
    t[I_SORT__A_ABF] = per_array<aabuffers, array_sort>;
    t[I_NORMA] = h_norma;
    t[I_ST2A] = h_st2a;
    t[I_ASORT] = h_asort;
    t[I_ACLR] = h_aclr;
    t[I_ACOPY] = h_acopy;
}
