// The numeric evaluator's operand reads at the end of the program buffer, references that name other
// tables or nothing, and expressions read after a runtime error: every read stays inside the buffer
// whichever way an operand is taken, and a read that would run past it ends with the memory error.
#include "tests/support/ExprFixture.h"

#include <algorithm>

namespace {

constexpr PC_P AT_END = PBUFF_SIZE; // the position a failed read leaves

struct TailCase {
    PC_P fromTail, toTail; // the distances from the buffer's end the row covers
    double value;
    uint16_t rterror;
    PC_P consumed; // bytes read, or AT_END for a failed read
};

class NumExprBounds : public ExprFixture {
protected:
    void SetUp() override
    {
        ExprFixture::SetUp();
        buffers[0] = 3; // b1
    }
    // Writes the bytes so that the buffer ends `tail` bytes behind their start (what lies past the end is
    // cut off) and evaluates them from there.
    double evalAtTail(const ProgramBytes &p, PC_P tail)
    {
        const std::vector<uint8_t> &bytes = p.bytes();
        start = PBUFF_SIZE - tail;
        std::fill(ex->program.pbuff.get() + start, ex->program.pbuff.get() + PBUFF_SIZE, 0);
        std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), tail), ex->program.pbuff.get() + start);
        ex->rterror = NO_RTERROR;
        ic = start;
        return ex->getnum(ic);
    }
    // Evaluates p at every distance from the buffer's end that the rows cover.
    void expectTails(const char *name, const ProgramBytes &p, std::initializer_list<TailCase> rows)
    {
        for (const TailCase &row : rows)
            for (PC_P tail = row.fromTail; tail <= row.toTail; ++tail) {
                SCOPED_TRACE(testing::Message() << name << ", " << tail << " bytes before the end");
                const double v = evalAtTail(p, tail);
                EXPECT_DOUBLE_EQ(v, row.value);
                EXPECT_EQ(ex->rterror, row.rterror);
                EXPECT_EQ(ic, row.consumed == AT_END ? AT_END : start + row.consumed);
            }
    }
};

TEST_F(NumExprBounds, OperandsNearTheEndOfTheBufferAreReadOnlyWhenTheyFit)
{
    // b1 + 1.5: 6 + 2 + 10 bytes. An operator word that does not fit ends the expression like any other
    // word; an operand that does not fit is a memory error, and the value so far stands.
    ProgramBytes sum;
    sum.b(1).code(OP_PLUS).lit(1.5);
    expectTails("b1 + 1.5", sum,
                {
                    {1, 5, 0, RT_MEMORY_ERROR, AT_END},
                    {6, 7, 3, NO_RTERROR, 6},
                    {8, 17, 3, RT_MEMORY_ERROR, AT_END},
                    {18, 40, 4.5, NO_RTERROR, 18},
                });
    // A function argument's opening word in front: 2 + 10 + 2 + 6 bytes.
    ProgramBytes argument;
    argument.code(I_BRC_OPNx).lit(1.5).code(OP_MULT).b(1);
    expectTails("(x 1.5 * b1", argument,
                {
                    {1, 11, 0, RT_MEMORY_ERROR, AT_END},
                    {12, 13, 1.5, NO_RTERROR, 12},
                    {14, 19, 1.5, RT_MEMORY_ERROR, AT_END},
                    {20, 40, 4.5, NO_RTERROR, 20},
                });
    // A closing word is consumed with the expression when it fits.
    ProgramBytes closed;
    closed.lit(2).code(OP_MINUS).b(1).code(I_BRC_CLSx);
    expectTails("2 - b1 )x", closed,
                {
                    {1, 9, 0, RT_MEMORY_ERROR, AT_END},
                    {10, 11, 2, NO_RTERROR, 10},
                    {12, 17, 2, RT_MEMORY_ERROR, AT_END},
                    {18, 19, -1, NO_RTERROR, 18},
                    {20, 40, -1, NO_RTERROR, 20},
                });
}

TEST_F(NumExprBounds, VariableReferencesOfEveryTable)
{
    alias_buffers[4] = 11;
    sysvars[SV_MBRES] = 13;
    const struct {
        uint32_t ref;
        double value; // of ref + 1
        uint16_t rterror;
    } cases[] = {
        {make_varref(VT_BUFFERS, 0), 4, NO_RTERROR},
        {make_varref(VT_BUFFERS, NUM_BUFFERS - 1), 1, NO_RTERROR},
        {make_varref(VT_ALIAS_BUFFERS, 4), 12, NO_RTERROR},
        {make_varref(VT_SYSTEM, SV_MBRES), 14, NO_RTERROR},
        {make_varref(VT_BUFFERS, NUM_BUFFERS), 0, RT_MEMORY_ERROR},
        {make_varref(VT_ALIAS_BUFFERS, NUM_BUFFERS), 0, RT_MEMORY_ERROR},
        {make_varref(VT_SYSTEM, SV_COUNT), 0, RT_MEMORY_ERROR},
        {0xFF000000u, 0, RT_MEMORY_ERROR},
    };
    for (const auto &k : cases) {
        for (const uint16_t first : {uint16_t(I_BUFF_A), uint16_t(I_MBRES_ADR)}) {
            ProgramBytes p;
            p.var(first, k.ref).code(OP_PLUS).lit(1);
            const double v = evalAtTail(p, 100);
            SCOPED_TRACE(testing::Message() << std::hex << "ref " << k.ref << " behind code " << first);
            EXPECT_EQ(ex->rterror, k.rterror);
            if (k.rterror == NO_RTERROR) {
                EXPECT_DOUBLE_EQ(v, k.value);
                EXPECT_EQ(ic, start + 18);
            } else {
                EXPECT_EQ(ic, start + 6); // the expression stops behind the reference
            }
        }
    }
}

TEST_F(NumExprBounds, AfterARuntimeErrorOnlyTheFirstOperandIsRead)
{
    ProgramBytes plain, argument, bracket;
    plain.b(1).code(OP_PLUS).lit(1.5);
    argument.code(I_BRC_OPNx).lit(1.5).code(OP_MULT).b(1).code(I_BRC_CLSx);
    bracket.code(I_BRC_OPN).b(1).code(OP_PLUS).lit(1).code(I_BRC_CLS).code(OP_MULT).lit(2);
    const struct {
        const char *name;
        const ProgramBytes &bytes;
        PC_P consumed;
    } cases[] = {
        {"b1 + 1.5", plain, 6},
        {"(x 1.5 * b1 )x", argument, 12},
        {"( b1 + 1 ) * 2", bracket, 8}, // the bracket's own expression stops after b1 as well
    };
    for (const auto &k : cases) {
        evalAtTail(k.bytes, 100); // the program in place
        ex->rterror = RT_INDEX_ERROR;
        ic = start;
        EXPECT_EQ(ex->getnum(ic), 0) << k.name;
        EXPECT_EQ(ic, start + k.consumed) << k.name;
        EXPECT_EQ(ex->rterror, RT_INDEX_ERROR) << k.name;
    }
}

} // namespace
