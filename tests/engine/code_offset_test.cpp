// Where a script's code stands in the program buffer must not change what it does. The interpreter ends
// an expression where the next word is no operator or closing code, so a jump target standing behind an
// expression would be read as part of it whenever its low half equals one of those codes. Golden scripts
// with control flow run behind padding that moves each of their jump targets onto each such low half,
// near the buffer's start and across 64 KiB and 128 KiB of code, and must print what they print unpadded.
#include "compile_fixture.h"
#include "tests/support/TestPaths.h"

#include <QFile>

#include <set>
#include <vector>

namespace {

// The codes at which the evaluators read on: the numeric operators and closing brackets, and the string
// join. Only the even ones can be the low half of a target (every operand has an even length).
const uint16_t read_on_codes[] = {I_BRC_CLS, I_BRC_CLSx, OP_PLUS, OP_MINUS, OP_MULT, OP_DIV, OP_PERC,
                                  OP_AND,    OP_OR,      OP_EOR,  OP_LSL,   OP_LSR,  OP_ASR, OP_SPLUS};

const char *const scripts[] = {"switch", "switch_offset", "loops", "ongoto", "if_numeric", "if_string", "gosub",
                               "labels"};

const QString padding_label = QStringLiteral(":kolv_padding_end\n");

// The first line jumps over the padding, so the padding never runs. bytes (even) of padding code: lines
// "b9 = b8+b8..." (14 bytes and 8 for each further term) and RETURN lines (2 bytes) for the rest.
QString padding(uint32_t bytes)
{
    QString text = QStringLiteral("GOTO ") + padding_label;
    constexpr uint32_t full_terms = 1000;
    constexpr uint32_t full_line = 14 + 8 * full_terms;
    auto sum_line = [&](uint32_t terms) {
        text += QStringLiteral("b9 = b8");
        for (uint32_t i = 0; i < terms; ++i)
            text += QStringLiteral("+b8");
        text += u'\n';
    };
    while (bytes >= full_line + 14) {
        sum_line(full_terms);
        bytes -= full_line;
    }
    if (bytes >= 14) {
        sum_line((bytes - 14) / 8);
        bytes = (bytes - 14) % 8;
    }
    for (; bytes > 0; bytes -= 2)
        text += QStringLiteral("RETURN\n");
    return text + padding_label;
}

QString read_text(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

class CodeOffset : public ScriptFixture, public ::testing::WithParamInterface<const char *> {
protected:
    // The printed text of a run that starts from a fresh engine state; a compile or run error is part
    // of the result.
    QString fresh_run(const QString &text)
    {
        engine_reset();
        headless.alerts.clear();
        QString printed = run(text);
        if (ex->rterror)
            printed += QStringLiteral("\n[run error %1]").arg(ex->rterror);
        for (const auto &a : headless.alerts)
            printed += QStringLiteral("\n[alert ") + a.text + u']';
        return printed;
    }

    std::vector<uint8_t> program_of(const QString &text)
    {
        EXPECT_EQ(compile(text), 0) << lastAlert().toStdString();
        const uint8_t *p = ex->program.pbuff.get();
        return std::vector<uint8_t>(p, p + prglen);
    }
};

TEST_P(CodeOffset, EveryTargetOnEveryReadOnCodePrintsTheSame)
{
    const QString name = QString::fromUtf8(GetParam());
    const QString dir = testpaths::sourcePath(QStringLiteral("/tests/engine/scripts/"));
    const QString script = read_text(dir + name + QStringLiteral(".tcl"));
    ASSERT_FALSE(script.isEmpty()) << qPrintable(name);

    const QString expected = fresh_run(script);
    EXPECT_EQ(expected, read_text(dir + name + QStringLiteral(".out")));

    // The jump targets of the script: compiled behind 0 and behind 2 bytes of padding, the code is the
    // same but for the targets, which differ by 2. Targets are counted from the script's first byte.
    const std::vector<uint8_t> a = program_of(padding(0) + script);
    const std::vector<uint8_t> b = program_of(padding(2) + script);
    ASSERT_EQ(b.size(), a.size() + 2);
    const uint32_t head = 6; // GOTO and its target
    std::set<uint32_t> targets;
    for (uint32_t i = head; i + 4 <= a.size(); i += 2) {
        if (load_u16(a.data() + i) == load_u16(b.data() + i + 2))
            continue;
        const uint32_t t = load_u32(a.data() + i);
        ASSERT_EQ(load_u32(b.data() + i + 2), t + 2) << "at " << i;
        ASSERT_GE(t, head);
        targets.insert(t - head);
        i += 2;
    }
    ASSERT_FALSE(targets.empty());

    // Each target onto each even read-on code, in the first, the second and the third 64 KiB.
    std::set<uint32_t> shifts;
    for (const uint32_t base : {0u, 0x10000u, 0x20000u})
        for (const uint16_t code : read_on_codes)
            for (const uint32_t t : targets)
                if (code % 2 == 0 && base + code >= t + head)
                    shifts.insert(base + code - t - head);
    for (const uint32_t shift : shifts) {
        const QString padded = padding(shift) + script;
        EXPECT_EQ(fresh_run(padded), expected) << qPrintable(name) << " behind " << shift << " bytes";
        if (HasFailure())
            return;
        // The padding is as long as meant: the script's code starts shift bytes later.
        ASSERT_EQ(prglen, a.size() + shift) << shift;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, CodeOffset, ::testing::ValuesIn(scripts));

} // namespace
