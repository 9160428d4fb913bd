// The emitter: appending, patching, inserting and taking back keep the program's bytes in order, and a
// write that does not fit leaves the code as it was and the first error in place.
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class EmitterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine_reset();
        g_error = NO_CMP_ERROR;
        ex = std::make_unique<TCL_EXECUTE>();
        out.begin(ex->program);
    }
    void TearDown() override { g_error = NO_CMP_ERROR; }

    std::vector<uint16_t> words() const
    {
        std::vector<uint16_t> w;
        for (PC_P p = 0; p + 1 < out.pc(); p += 2)
            w.push_back(load_u16(ex->program.pbuff.get() + p));
        return w;
    }
    static std::vector<uint8_t> bytesOf(std::initializer_list<uint16_t> ws)
    {
        std::vector<uint8_t> b(ws.size() * 2);
        size_t i = 0;
        for (uint16_t w : ws)
            store_u16(b.data() + 2 * i++, w);
        return b;
    }

    std::unique_ptr<TCL_EXECUTE> ex;
    Emitter out;
};

TEST_F(EmitterTest, InsertTakeBackAndPatchKeepTheBytesInOrder)
{
    for (uint16_t w : {1, 2, 3})
        out.emit16(w);
    ASSERT_TRUE(out.insert(2, bytesOf({7, 8})));
    EXPECT_EQ(words(), (std::vector<uint16_t>{1, 7, 8, 2, 3}));

    // The macro call's rule: the tail is taken back, other code goes in front of it, the tail follows.
    const std::vector<uint8_t> tail = out.take_back(6);
    EXPECT_EQ(tail, bytesOf({2, 3}));
    EXPECT_EQ(out.pc(), 6u);
    out.emit16(9);
    ASSERT_TRUE(out.emit_bytes(tail));
    EXPECT_EQ(words(), (std::vector<uint16_t>{1, 7, 8, 9, 2, 3}));

    const PC_P slot = out.pc();
    out.emit32(0);
    out.patch32(slot, 0x12345678);
    EXPECT_EQ(load_u32(ex->program.pbuff.get() + slot), 0x12345678u);
    EXPECT_EQ(g_error, NO_CMP_ERROR);
}

// A write at the buffer's end: nothing of it is written, the error is RANGE_ERROR unless one came first.
TEST_F(EmitterTest, WritesThatDoNotFitWriteNothingAndKeepTheFirstError)
{
    struct Case {
        const char *what;
        uint16_t earlier;
        uint32_t room; // bytes left behind the write position
        bool (*write)(Emitter &);
    } cases[] = {
        {"16-bit word, 1 byte left", NO_CMP_ERROR, 1, [](Emitter &e) { return e.emit16(5); }},
        {"32-bit operand, 3 bytes left", NO_CMP_ERROR, 3, [](Emitter &e) { return e.emit32(5); }},
        {"double, 7 bytes left", NO_CMP_ERROR, 7, [](Emitter &e) { return e.emitf64(5); }},
        {"bytes, one too many", NO_CMP_ERROR, 3, [](Emitter &e) { return e.emit_bytes({1, 2, 3, 4}); }},
        {"insertion, one too many", NO_CMP_ERROR, 1, [](Emitter &e) { return e.insert(0, {1, 2}); }},
        {"after a syntax error", SYN_ERROR, 1, [](Emitter &e) { return e.emit16(5); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_error = c.earlier;
        out.rewind(PBUFF_SIZE - c.room);
        const PC_P before = out.pc();
        std::vector<uint8_t> tailBefore(ex->program.pbuff.get() + before, ex->program.pbuff.get() + PBUFF_SIZE);
        EXPECT_FALSE(c.write(out));
        EXPECT_EQ(out.pc(), before);
        EXPECT_EQ(std::vector<uint8_t>(ex->program.pbuff.get() + before, ex->program.pbuff.get() + PBUFF_SIZE),
                  tailBefore);
        EXPECT_EQ(g_error, c.earlier ? c.earlier : uint16_t(RANGE_ERROR));
    }
}

// Each compilation starts a fresh string table and line table in the program it writes.
TEST_F(EmitterTest, BeginStartsAnEmptyStringAndLineTable)
{
    out.set_string(1, QStringLiteral("x"));
    out.mark_line();
    out.emit16(1);
    out.begin(ex->program);
    EXPECT_EQ(out.pc(), 0u);
    EXPECT_TRUE(ex->program.line_list.empty());
    EXPECT_TRUE(ex->program.strings[1].isNull());
    EXPECT_EQ(ex->program.strings[0], QStringLiteral(""));
    EXPECT_FALSE(ex->program.strings[0].isNull());
}

} // namespace
