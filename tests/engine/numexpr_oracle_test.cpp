// Random expressions evaluated here and by an independent evaluator in Python (strict left-to-right
// order, brackets as the only grouping, the integer operators on values truncated to 64 bits). Python's
// floats are the same IEEE doubles, so the results must agree bit for bit.
#include "tests/support/ExprFixture.h"

#include <QProcess>

#include <cmath>
#include <random>

namespace {

// Generates random expressions, has one Python process compute all the expected values, then
// evaluates each expression in the engine and compares the two by position. The script reads one
// expression per line from standard input and prints one value per line, so both lists must keep
// the same order and length. Its VARS must hold the same values as the buffers set before each
// evaluation, and an operator or variable added to the generator must also be known to TOKEN,
// apply or VARS.
const char *const python_evaluator = R"PY(
import math, re, sys

def trunc64(v):
    if v != v or v <= -2.0**63 - 1 or v >= 2.0**63:
        return -2**63
    return int(v)

def wrap64(i):
    i &= (1 << 64) - 1
    return i - (1 << 64) if i >= 1 << 63 else i

def div(a, b):
    if b == 0:
        if a == 0 or a != a:
            return float('nan')
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b

def apply(op, a, v):
    if op == '+': return a + v
    if op == '-': return a - v
    if op == '*': return a * v
    if op == '/': return div(a, v)
    x, y = trunc64(a), trunc64(v)
    if op == '%':
        if y == 0: return 0.0
        r = abs(x) % abs(y)
        return float(-r if x < 0 else r)
    if op == '&': return float(x & y)
    if op == '|': return float(x | y)
    if op == '^': return float(x ^ y)
    if op == '<<': return float(wrap64(x << (y & 63)))
    if op == '>>': return float(x >> (y & 63))
    raise ValueError(op)

VARS = {'b1': 3.0, 'b2': -4.5, 'b3': 1e6}
TOKEN = re.compile(r'\s*(<<|>>|[-+*/%&|^()]|b[0-9]+|-?[0-9]+(?:\.[0-9]+)?)')

def tokens(text):
    pos, out = 0, []
    while pos < len(text):
        m = TOKEN.match(text, pos)
        out.append(m.group(1))
        pos = m.end()
    return out

def expression(toks, i):
    acc, op = None, None
    while True:
        t = toks[i]
        if t == '-':  # where an operand stands, a minus belongs to the literal behind it
            v, i = -float(toks[i + 1]), i + 2
        elif t == '(':
            v, i = expression(toks, i + 1)
        elif t.startswith('b'):
            v, i = VARS[t], i + 1
        else:
            v, i = float(t), i + 1
        acc = v if op is None else apply(op, acc, v)
        if i == len(toks):
            return acc, i
        if toks[i] == ')':
            return acc, i + 1
        op, i = toks[i], i + 1

for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    v, _ = expression(tokens(line), 0)
    print(repr(v))
)PY";

// Joins one to four operands with random operators and calls itself for a bracketed group.
// Brackets have a chance of 0.3 at depths 0 to 2 and none at depth 3, which bounds the recursion.
QString randomExpression(std::mt19937 &rng, int depth)
{
    static const char *const ops[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>"};
    // Chosen for edge cases: 0 as a divisor, 64 and -3 as shift counts (masked with 63 they become
    // 0 and 61), fractions that the integer operators truncate. A negative literal behind a minus
    // gives text like "b1--3", which must read as b1 minus -3.
    static const char *const operands[] = {"b1", "b2", "b3", "7", "-3", "2.5", "0", "1", "13", "-0.75", "64"};
    std::uniform_int_distribution<int> count(1, 4);
    // Both bounds of this distribution are inclusive, hence the - 1.
    std::uniform_int_distribution<size_t> op(0, std::size(ops) - 1);
    std::uniform_int_distribution<size_t> operand(0, std::size(operands) - 1);
    std::bernoulli_distribution bracket(depth < 3 ? 0.3 : 0.0);
    QString text;
    const int n = count(rng);
    for (int k = 0; k < n; ++k) {
        if (k)
            text += QString::fromLatin1(ops[op(rng)]);
        if (bracket(rng))
            text += u'(' + randomExpression(rng, depth + 1) + u')';
        else
            text += QString::fromLatin1(operands[operand(rng)]);
    }
    return text;
}

class NumExprOracle : public ExprFixture {};

TEST_F(NumExprOracle, AgreesWithAnIndependentEvaluator)
{
    // A fixed seed repeats the same sequence on every run with the same standard library.
    std::mt19937 rng(4711);
    QStringList expressions;
    for (int i = 0; i < 400; ++i)
        expressions << randomExpression(rng, 0);

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(python_evaluator)});
    ASSERT_TRUE(python.waitForStarted(10000));
    python.write(expressions.join(u'\n').toUtf8() + '\n');
    // The script loops until its input ends; with the channel left open it would keep waiting and
    // the wait below would time out.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
    const QStringList expected = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Results are paired by index, so a missing or extra line would shift every comparison behind
    // it.
    ASSERT_EQ(expected.size(), expressions.size());

    for (qsizetype i = 0; i < expressions.size(); ++i) {
        engine_reset();
        buffers[0] = 3;
        buffers[1] = -4.5;
        buffers[2] = 1e6;
        // Each expression is compiled from the start of the code buffer again.
        c.out.rewind(0);
        const double v = num(expressions[i]);
        const QString &want = expected[i];
        // NaN is unequal even to itself, so it needs its own check. Finite values can be compared
        // exactly, since Python's repr prints enough digits to read back as the same double.
        if (want == u"nan")
            EXPECT_TRUE(std::isnan(v)) << qPrintable(expressions[i]) << " gave " << v;
        else
            EXPECT_EQ(v, want == u"inf" ? INFINITY : want == u"-inf" ? -INFINITY : want.toDouble())
                << qPrintable(expressions[i]) << " python: " << qPrintable(want);
    }
}

} // namespace
