// The run's translated statements: the frequent statements of loop bodies (numeric assignments to
// variables and array elements, IF with the THEN behind it) decoded once, the first time the main loop
// reaches them, into records with their operands resolved: variable addresses, literal values, jump
// targets and the end of each statement. The program buffer stays as the compiler wrote it; a record is
// only a faster way to run the code at its position.
//
// A record runs only what cannot fail and has no effect before its last step: its operands are
// variables, literals, array elements and bracketed expressions of those, and it stores or jumps at the
// end. Where a run would go another way (an array index outside the array, the write position of an
// array, a background pass between IF and THEN), the record declines and the statement runs from the
// program buffer as before, so errors, their lines and every other effect come from the one
// interpreter path they always came from.
#pragma once

#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/numeric_ops.h"
#include "engine/program.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

namespace translated {

struct Expr;

// One operand of an expression: a double in place (a variable, or a literal kept in the run's pool), an
// array element, or a bracketed expression.
struct Term {
    enum Kind : uint8_t { VALUE, ELEMENT, BRACKET };
    uint16_t op = 0; // the operator that combines it with the value so far; 0 for the first operand
    Kind kind = VALUE;
    const double *value = nullptr; // VALUE
    ABUFF *array = nullptr;        // ELEMENT: the array, read at every evaluation (its memory can move)
    const Expr *sub = nullptr;     // ELEMENT: the index; BRACKET: the expression in brackets
};

constexpr int MAX_TERMS = 8;

// A numeric expression: its operands strictly from left to right. Its shape names the frequent forms of
// plain operands, which run without the loop over the operands.
struct Expr {
    enum Shape : uint8_t {
        ONE,         // a
        ADD,         // a + b
        SUB,         // a - b
        MUL,         // a * b
        DIV,         // a / b
        REM,         // a % b
        MUL_ADD,     // a * b + c
        ADD_ELEMENT, // a + x[i], i a variable or literal
        PLAIN,       // variables and literals
        GENERAL      // array elements and brackets
    };
    Shape shape = GENERAL;
    uint8_t terms = 0;
    Term term[MAX_TERMS];
};

// A statement record. next is the position behind the statement.
struct Record {
    enum Kind : uint8_t { ASSIGN_VARIABLE, ASSIGN_ELEMENT, IF, IF_THEN, THEN, NEXT, JUMP, NOTHING };
    // What the interpreter runs for the record: the kind and, for the frequent shapes, the operator and
    // the comparison folded in (Run::choose_op). NONE marks the slot of a position without a record.
    enum Op : uint8_t {
        SET_ONE,         // target = x
        SET_ADD,         // target = x + y
        SET_SUB,         // target = x - y
        SET_MUL,         // target = x * y
        SET_DIV,         // target = x / y
        SET_MUL_ADD,     // target = x * y + z
        SET_ADD_ELEMENT, // target = x + array[y]
        ADD_TO,          // target += x
        SUB_FROM,        // target -= x
        SET_EXPR,        // any other numeric assignment to a variable
        STORE_ELEMENT,   // an array element store
        STORE_AT,        // an array element store at index y (a variable or literal)
        IF_EQ,           // x = y, then the condition's way (IF and IF with THEN)
        IF_NE,           // x != y
        IF_LT,           // x < y
        IF_LE,           // x <= y
        IF_GT,           // x > y
        IF_GE,           // x >= y
        IF_REM_EQ,       // x % y = z (the parity test)
        IF_REM_NE,       // x % y != z
        IF_EXPR,         // any other condition
        THEN_OP,
        NEXT_OP,
        JUMP_OP,         // JUMP and NOTHING: on at next
        NONE,
        OP_COUNT
    };
    Op op_code = NONE;
    Kind kind = ASSIGN_VARIABLE;
    uint16_t code = 0;        // the statement's operation code
    uint16_t op = 0;          // ASSIGN_*: the assignment operator; IF*: the comparison
    PC_P at = 0;              // the statement's own position
    PC_P next = 0;            // behind the statement; JUMP: the target
    PC_P if_false = 0;        // IF_THEN, THEN: the target when the condition is false
    PC_P after_then = 0;      // IF_THEN: behind THEN
    // The records the run goes on with, found on the first pass along each way (none yet: null; no
    // record there: the run's NONE record): at next, at if_false, at after_then.
    Record *link = nullptr;
    Record *link_false = nullptr;
    Record *link_then = nullptr;
    // NEXT: the start of the loop's body the last time round, and its record.
    PC_P loop_pc = UINT32_MAX;
    Record *link_loop = nullptr;
    // The operands of the folded shapes, copied out of the expressions.
    const double *x = nullptr;
    const double *y = nullptr;
    const double *z = nullptr;
    const ABUFF *element_array = nullptr; // SET_ADD_ELEMENT
    double *target = nullptr; // ASSIGN_VARIABLE
    ABUFF *array = nullptr;   // ASSIGN_ELEMENT
    Expr a;                   // ASSIGN_*: the value; IF*: the left side
    Expr b;                   // ASSIGN_ELEMENT: the index; IF*: the right side
};

// Whether the main loop looks for a record of a statement with this code.
constexpr bool translatable(uint16_t code)
{
    switch (code) {
    case I_BUFF_R: case I_ABUFF_R: case I_ABUFFA_R: case I_IF: case I_THEN: case I_NEXT: case I_ELSE:
    case I_GOTO: case I_LOOP: case I_ENDIF:
        return true;
    default:
        return false;
    }
}

// The evaluation of one expression; false where the program-buffer path must run the statement instead.
bool evaluate_general(const Expr &e, double &out);

inline bool evaluate(const Expr &e, double &out)
{
    const Term *const t = e.term;
    switch (e.shape) {
    case Expr::ONE: out = *t[0].value; return true;
    case Expr::ADD: out = *t[0].value + *t[1].value; return true;
    case Expr::SUB: out = *t[0].value - *t[1].value; return true;
    case Expr::MUL: out = *t[0].value * *t[1].value; return true;
    case Expr::DIV: out = *t[0].value / *t[1].value; return true;
    case Expr::REM: out = integer_operator(OP_PERC, *t[0].value, *t[1].value); return true;
    case Expr::MUL_ADD: {
        // Two roundings, as the operators run one after the other: no fused multiply-add.
        const double product = *t[0].value * *t[1].value;
        out = product + *t[2].value;
        return true;
    }
    case Expr::ADD_ELEMENT: {
        // The element as the array-element function reads it; any index but 1..size goes the long way.
        const ABUFF &a = *t[1].array;
        const int32_t i = trunc32(*t[1].sub->term[0].value);
        if (i >= 1 && uint32_t(i) <= a.SIZE && a.ADRESS) [[likely]] {
            out = *t[0].value + a.ADRESS[i - 1];
            return true;
        }
        return evaluate_general(e, out);
    }
    default: return evaluate_general(e, out);
    }
}

// Element index of an array store: the element's address, or none where the store would fail.
inline double *stored_element(ABUFF &a, double index)
{
    if (!(index >= 1.0) || index > double(a.SIZE) || !a.ADRESS)
        return nullptr;
    return &a.ADRESS[uint32_t(index) - 1];
}

// The records of one run, found by the position of their statement. The table has a slot for every
// 16-bit word of the program buffer; it is allocated zeroed by the system, so only the pages of the
// positions a run reaches are ever touched.
class Run {
public:
    Run() : slots_(static_cast<Record **>(std::calloc(PBUFF_SIZE / 2, sizeof(Record *))))
    {
        declined_.at = UINT32_MAX;
        declined_.op_code = Record::NONE;
    }
    bool usable() const { return slots_ != nullptr; }

    // The record of the statement at position at, made on its first visit; none for a statement
    // without a translated form.
    Record *find(const uint8_t *program, PC_P at)
    {
        Record *r = slots_.get()[at >> 1];
        if (!r) [[unlikely]]
            r = translate(program, at);
        return r->at == at ? r : nullptr;
    }
    // The record at position at for a link: the NONE record where there is none (a position outside the
    // buffer included).
    Record *follow(const uint8_t *program, PC_P at)
    {
        if (at > PBUFF_SIZE - 2)
            return &declined_;
        Record *r = find(program, at);
        return r ? r : &declined_;
    }

private:
    struct Free {
        void operator()(Record **p) const { std::free(static_cast<void *>(p)); }
    };
    Record *translate(const uint8_t *program, PC_P at);
    bool expression(const uint8_t *program, PC_P &p, Expr &e, int depth);
    bool term(const uint8_t *program, PC_P &p, Term &t, int depth);

    std::unique_ptr<Record *[], Free> slots_;
    Record declined_; // the slot of a statement without a record: its position matches none
    std::deque<Record> records_; // stable addresses: the slots point at them
    std::deque<Expr> subexpressions_;
    std::deque<double> literals_;
};

} // namespace translated
