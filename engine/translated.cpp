// Translation of the frequent statements into records (translated.h). The reader below follows the
// numeric evaluator word by word (numexpr_eval.cpp): an expression is an operand, then operator and
// operand pairs; an opening bracket of a function argument may stand before any operand; a closing
// bracket behind the last operand belongs to the expression. Whatever it does not know, or anything near
// the end of the buffer, declines the statement.
#include "engine/translated.h"

#include "engine/byteorder.h"

namespace translated {

namespace {

// Every read of a translation lies below this position: an operand word and its 8-byte literal fit.
constexpr PC_P READ_LIMIT = PBUFF_SIZE - 16;
// Brackets and array indexes nested deeper than this stay with the program-buffer path.
constexpr int MAX_DEPTH = 8;

// An array element as the array-element function reads it: 0 the write position, -1 the size, -2 the
// flags, 1..size the elements. False for any other index (the index error, which the program-buffer path
// reports).
inline bool element_value(const Term &t, double &v)
{
    double index;
    if (!evaluate(*t.sub, index)) [[unlikely]]
        return false;
    const int32_t i = trunc32(index);
    const ABUFF &a = *t.array;
    if (i >= 1 && uint32_t(i) <= a.SIZE && a.ADRESS) [[likely]] {
        v = a.ADRESS[i - 1];
        return true;
    }
    switch (i) {
    case 0: v = a.CPOS; return true;
    case -1: v = a.SIZE; return true;
    case -2: v = a.FLAGS; return true;
    default: return false;
    }
}

} // namespace

bool evaluate_general(const Expr &e, double &out)
{
    if (e.shape == Expr::PLAIN) {
        double acc = *e.term[0].value;
        for (int i = 1; i < e.terms; ++i) {
            const double v = *e.term[i].value;
            switch (e.term[i].op) {
            case OP_PLUS: acc += v; break;
            case OP_MINUS: acc -= v; break;
            case OP_MULT: acc *= v; break;
            case OP_DIV: acc /= v; break;
            default: acc = integer_operator(e.term[i].op, acc, v); break;
            }
        }
        out = acc;
        return true;
    }
    double acc = 0;
    for (int i = 0; i < e.terms; ++i) {
        const Term &t = e.term[i];
        double v;
        switch (t.kind) {
        case Term::VALUE:
            v = *t.value;
            break;
        case Term::ELEMENT:
            if (!element_value(t, v))
                return false;
            break;
        case Term::BRACKET:
        default:
            if (!evaluate(*t.sub, v))
                return false;
            break;
        }
        switch (t.op) {
        case 0: acc = v; break;
        case OP_PLUS: acc += v; break;
        case OP_MINUS: acc -= v; break;
        case OP_MULT: acc *= v; break;
        case OP_DIV: acc /= v; break;
        default: acc = integer_operator(t.op, acc, v); break;
        }
    }
    out = acc;
    return true;
}

namespace {

// The shape of an expression with other operands than variables and literals.
Expr::Shape general_shape(const Expr &e)
{
    if (e.terms == 2 && e.term[0].kind == Term::VALUE && e.term[1].kind == Term::ELEMENT &&
        e.term[1].op == OP_PLUS && e.term[1].sub->shape == Expr::ONE)
        return Expr::ADD_ELEMENT;
    return Expr::GENERAL;
}

// The shape of an expression whose operands are read.
Expr::Shape shape_of(const Expr &e)
{
    for (int i = 0; i < e.terms; ++i)
        if (e.term[i].kind != Term::VALUE)
            return general_shape(e);
    if (e.terms == 1)
        return Expr::ONE;
    if (e.terms == 2) {
        switch (e.term[1].op) {
        case OP_PLUS: return Expr::ADD;
        case OP_MINUS: return Expr::SUB;
        case OP_MULT: return Expr::MUL;
        case OP_DIV: return Expr::DIV;
        case OP_PERC: return Expr::REM;
        default: return Expr::PLAIN;
        }
    }
    if (e.terms == 3 && e.term[1].op == OP_MULT && e.term[2].op == OP_PLUS)
        return Expr::MUL_ADD;
    return Expr::PLAIN;
}


} // namespace

bool Run::term(const uint8_t *program, PC_P &p, Term &t, int depth)
{
    if (p > READ_LIMIT)
        return false;
    uint16_t w = load_u16(program + p);
    if (w == I_BRC_OPNx) {
        p += 2;
        if (p > READ_LIMIT)
            return false;
        w = load_u16(program + p);
    }
    switch (w) {
    case I_IMMD:
        literals_.push_back(load_f64(program + p + 2));
        t.kind = Term::VALUE;
        t.value = &literals_.back();
        p += 10;
        return true;
    case I_BUFF_A:
    case I_MBRES_ADR: {
        const double *v = varref_address(load_u32(program + p + 2));
        if (!v) // the memory error of a reference that names nothing
            return false;
        t.kind = Term::VALUE;
        t.value = v;
        p += 6;
        return true;
    }
    case I_BRC_OPN: {
        p += 2;
        Expr &sub = subexpressions_.emplace_back();
        if (!expression(program, p, sub, depth + 1))
            return false;
        if (sub.shape == Expr::ONE) {
            // A variable or literal in brackets is that value.
            t.kind = Term::VALUE;
            t.value = sub.term[0].value;
        } else {
            t.kind = Term::BRACKET;
            t.sub = &sub;
        }
        return true;
    }
    case I_ABUFF_A:
    case I_AABUFF_A: {
        const uint16_t k = load_u16(program + p + 2);
        if (k >= NUM_ABUFFERS)
            return false;
        p += 4;
        Expr &index = subexpressions_.emplace_back();
        if (!expression(program, p, index, depth + 1))
            return false;
        t.kind = Term::ELEMENT;
        t.array = w == I_ABUFF_A ? &abuffers[k] : &aabuffers[k];
        t.sub = &index;
        return true;
    }
    default: // a value function, or a word that is no value
        return false;
    }
}

bool Run::expression(const uint8_t *program, PC_P &p, Expr &e, int depth)
{
    if (depth > MAX_DEPTH)
        return false;
    e = Expr{};
    uint16_t op = 0;
    for (;;) {
        if (e.terms == MAX_TERMS)
            return false;
        Term &t = e.term[e.terms++];
        t.op = op;
        if (!term(program, p, t, depth))
            return false;
        if (p > READ_LIMIT)
            return false;
        const uint16_t w = load_u16(program + p);
        if (!is_numeric_operator(w)) {
            if (w == I_BRC_CLS || w == I_BRC_CLSx)
                p += 2;
            e.shape = shape_of(e);
            return true;
        }
        op = w;
        p += 2;
    }
}

namespace {

// The operation the interpreter runs for a finished record: the frequent shapes of plain operands folded
// into one step.
void choose_op(Record &r)
{
    const Expr &a = r.a;
    const Expr &b = r.b;
    switch (r.kind) {
    case Record::ASSIGN_VARIABLE:
        r.op_code = Record::SET_EXPR;
        if (r.op != OP_EQU) {
            if (a.shape == Expr::ONE && (r.op == OP_PEQU || r.op == OP_MEQU)) {
                r.x = a.term[0].value;
                r.op_code = r.op == OP_PEQU ? Record::ADD_TO : Record::SUB_FROM;
            }
            return;
        }
        r.x = a.term[0].value;
        switch (a.shape) {
        case Expr::ONE: r.op_code = Record::SET_ONE; return;
        case Expr::ADD: r.op_code = Record::SET_ADD; break;
        case Expr::SUB: r.op_code = Record::SET_SUB; break;
        case Expr::MUL: r.op_code = Record::SET_MUL; break;
        case Expr::DIV: r.op_code = Record::SET_DIV; break;
        case Expr::MUL_ADD:
            r.op_code = Record::SET_MUL_ADD;
            r.z = a.term[2].value;
            break;
        case Expr::ADD_ELEMENT:
            r.op_code = Record::SET_ADD_ELEMENT;
            r.element_array = a.term[1].array;
            r.y = a.term[1].sub->term[0].value;
            return;
        default: return;
        }
        r.y = a.term[1].value;
        return;
    case Record::ASSIGN_ELEMENT:
        r.op_code = Record::STORE_ELEMENT;
        if (b.shape == Expr::ONE) {
            r.op_code = Record::STORE_AT;
            r.y = b.term[0].value;
        }
        return;
    case Record::IF:
    case Record::IF_THEN:
        r.op_code = Record::IF_EXPR;
        if (a.shape == Expr::REM && b.shape == Expr::ONE && (r.op == CMP_EQ || r.op == CMP_NE)) {
            r.op_code = r.op == CMP_EQ ? Record::IF_REM_EQ : Record::IF_REM_NE;
            r.x = a.term[0].value;
            r.y = a.term[1].value;
            r.z = b.term[0].value;
            return;
        }
        if (a.shape != Expr::ONE || b.shape != Expr::ONE)
            return;
        r.x = a.term[0].value;
        r.y = b.term[0].value;
        // The comparisons as getcmparg makes them; CMP_MI and CMP_PL are < and >=.
        switch (r.op) {
        case CMP_EQ: r.op_code = Record::IF_EQ; return;
        case CMP_NE: r.op_code = Record::IF_NE; return;
        case CMP_LO: case CMP_MI: r.op_code = Record::IF_LT; return;
        case CMP_LE: r.op_code = Record::IF_LE; return;
        case CMP_GR: r.op_code = Record::IF_GT; return;
        case CMP_GE: case CMP_PL: r.op_code = Record::IF_GE; return;
        default: return;
        }
    case Record::THEN: r.op_code = Record::THEN_OP; return;
    case Record::NEXT: r.op_code = Record::NEXT_OP; return;
    case Record::JUMP:
    case Record::NOTHING:
    default: r.op_code = Record::JUMP_OP; return;
    }
}

} // namespace

Record *Run::translate(const uint8_t *program, PC_P at)
{
    Record *&slot = slots_.get()[at >> 1];
    slot = &declined_;
    if (at > READ_LIMIT)
        return slot;
    Record r;
    r.at = at;
    PC_P p = at + 2;
    switch (load_u16(program + at)) {
    case I_BUFF_R: {
        r.kind = Record::ASSIGN_VARIABLE;
        r.target = varref_address(load_u32(program + p));
        if (!r.target)
            return slot;
        p += 4;
        if (p > READ_LIMIT)
            return slot;
        r.op = load_u16(program + p);
        p += 2;
        if (!expression(program, p, r.a, 0))
            return slot;
        break;
    }
    case I_ABUFF_R:
    case I_ABUFFA_R: {
        const bool numbered = load_u16(program + at) == I_ABUFF_R;
        const uint16_t k = load_u16(program + p);
        if (k >= NUM_ABUFFERS)
            return slot;
        r.kind = Record::ASSIGN_ELEMENT;
        r.array = numbered ? &abuffers[k] : &aabuffers[k];
        p += 2;
        if (!expression(program, p, r.b, 0) || p > READ_LIMIT)
            return slot;
        r.op = load_u16(program + p);
        p += 2;
        if (!expression(program, p, r.a, 0))
            return slot;
        break;
    }
    case I_IF: {
        r.kind = Record::IF;
        if (!expression(program, p, r.a, 0) || p > READ_LIMIT)
            return slot;
        r.op = load_u16(program + p);
        p += 2;
        if (!expression(program, p, r.b, 0))
            return slot;
        // THEN right behind: its jump runs with the comparison.
        if (p <= READ_LIMIT - 8 && load_u16(program + p) == I_THEN) {
            const PC_P target = load_u32(program + p + 2);
            if (target <= PBUFF_SIZE - 2) {
                r.kind = Record::IF_THEN;
                r.if_false = target;
                r.after_then = p + 10;
            }
        }
        break;
    }
    case I_THEN:
        // The target, checked as the jump reads it, and a word the run does not use.
        r.kind = Record::THEN;
        r.if_false = load_u32(program + p);
        if (r.if_false > PBUFF_SIZE - 2)
            return slot;
        p += 8;
        break;
    case I_ELSE:
    case I_GOTO:
    case I_LOOP: {
        r.kind = Record::JUMP;
        const PC_P target = load_u32(program + p);
        if (target > PBUFF_SIZE - 2)
            return slot;
        p = target; // the record goes on there
        break;
    }
    case I_NEXT:
        r.kind = Record::NEXT;
        break;
    case I_ENDIF:
        r.kind = Record::NOTHING;
        break;
    default:
        return slot;
    }
    r.code = load_u16(program + at);
    r.next = p;
    choose_op(r);
    slot = &records_.emplace_back(r);
    return slot;
}

} // namespace translated
