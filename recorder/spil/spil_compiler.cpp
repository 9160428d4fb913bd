// The SPIL compiler. A source has three parts: the head (variable names, array lengths, the listing's
// destination and the RTZD line with the definition file and the variable counts), the body (the
// initialisation statements, PASS, the real-time statements, ENDPASS, and optionally a non-real-time part
// up to ENDNRT) and the tail (saving and uploading the program). The program is written into one buffer:
// "US", the memory need (big-endian), the non-real-time offset, then the code.
#include "recorder/spil/spil_compiler.h"

#include "engine/textcodec.h"
#include "engine/whole_file.h"
#include "recorder/files/def_file.h"
#include "recorder/hex_digit.h"
#include "platform/ports/ports.h"
#include "recorder/spil/spil_format.h"
#include "recorder/spil/spil_listing.h"
#include "recorder/spil/spil_ops.h"
#include "recorder/topt_zd.h"
#include "recorder/files/zdd_file.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace spil {

namespace {

// The highest LP filter: LP1 the moving sum, LP2 .. LP4 the symmetric filters on 3, 11 or 23 samples.
constexpr int MAX_LP_FILTER = 4;

// Statement codes of the keywords and the further token kinds.
enum Token : int {
    // Negative so that a caller can tell "no token" from a kind with one comparison; GetOP uses
    // the same convention and returns a value below zero for a failed operand.
    T_NONE = -1,
    T_BUFF = 0,
    T_LBUFF = 1,
    T_ABUFF = 2,
    T_SBUFF = 3,
    T_TSTSTO = 4,
    T_RESULT = 5,
    T_IF = 6,
    T_THEN = 7,
    T_ELSE = 8,
    T_ENDIF = 9,
    T_INPUT = 10,
    T_TMUX = 11,
    T_RESVD = 12,
    T_FMSK = 13,
    T_HP = 14,
    T_LP = 15,
    T_CHANNEL = 16,
    T_NUMBER = 17,
    T_PASS = 18,
    T_AND = 19,
    T_OR = 20,
    T_CLRABF = 21,
    T_RTACCU = 22,
    T_OFFSET = 23,
    T_MULFAC = 24,
    T_DIVFAC = 25,
    T_ABS = 26,
    T_CLRSCR = 27,
    T_SETDITEM = 28,
    T_PWR = 29,
    T_ATIME = 30,
    T_RTIME = 31,
    T_TEXT = 32,
    T_BEEP = 33,
    T_PRINT = 34,
    T_SERIO = 35,
    T_NUMSTR = 36,
    T_SIN = 37,
    T_RND = 38,
    T_FIR = 39,
    T_ISQRT = 40,
    T_TFUNC = 41,
    T_MRKOUT = 42,
    T_SCAN = 43,
    T_RFLAG = 44,
    T_RSPIKE = 45,
    T_CURSMP = 46,
};

// One row of the keyword table. ChkToken takes the first row whose word begins the text, so a new
// keyword that extends an existing one must stand before the shorter one.
struct Keyword {
    const char *word;
    int code;
    // Set when digits written directly behind the word belong to it: "BUFF12" gives T_BUFF with
    // index 12. Without it the digits stay in the line for the next token, as in "RFLAG3".
    bool number;
};

// Recognised by prefix in this order.
constexpr Keyword spl_cmds[] = {
    {"BUFF", T_BUFF, true},       {"LBUFF", T_LBUFF, true},   {"ABUFF", T_ABUFF, true},
    {"SBUFF", T_SBUFF, true},     {"TSTSTO", T_TSTSTO, false}, {"RESULT", T_RESULT, false},
    {"IF", T_IF, false},          {"THEN", T_THEN, false},     {"ELSE", T_ELSE, false},
    {"ENDIF", T_ENDIF, false},    {"INPUT", T_INPUT, false},   {"TMUX", T_TMUX, false},
    {"RESVD", T_RESVD, false},    {"FMSK", T_FMSK, false},     {"SCAN", T_SCAN, false},
    {"OFFSET", T_OFFSET, false},  {"MULFAC", T_MULFAC, false}, {"DIVFAC", T_DIVFAC, false},
    {"HP", T_HP, true},           {"ISQRT", T_ISQRT, false},   {"MRKOUT", T_MRKOUT, false},
    {"RSPIKE", T_RSPIKE, false},  {"LP", T_LP, true},          {"PASS", T_PASS, true},
    {"AND", T_AND, false},        {"OR", T_OR, false},         {"CLRABF", T_CLRABF, false},
    {"RTACCU", T_RTACCU, true},   {"CLRSCR", T_CLRSCR, false}, {"SETDITEM", T_SETDITEM, false},
    {"PWR", T_PWR, false},        {"ATIME", T_ATIME, false},   {"RTIME", T_RTIME, false},
    {"BEEP", T_BEEP, false},      {"PRINT", T_PRINT, false},   {"SERIO", T_SERIO, false},
    {"NUMSTR", T_NUMSTR, false},  {"ABS", T_ABS, false},       {"SIN", T_SIN, false},
    {"RND", T_RND, false},        {"FIR", T_FIR, false},       {"TFUNC", T_TFUNC, true},
    {"RFLAG", T_RFLAG, false},    {"CURSMP", T_CURSMP, false},
};

// Operator codes.
enum Oper : int {
    // One set of codes serves conditions and assignments; assignment() decides from the state of
    // the IF stack which meaning applies. A code that a switch does not list generates no
    // combining instruction there.
    O_ADDTO = 0,
    O_SUBFROM = 1,
    O_MULBY = 2,
    O_DIVBY = 3,
    // Stands for both "=" and "==", so a condition may be written with either.
    O_ASSIGN = 4,
    O_ADD = 5,
    O_SUB = 6,
    O_MUL = 7,
    O_DIV = 8,
    O_GT = 9,
    O_LT = 10,
    O_NE = 11,
    O_GE = 12,
    O_LE = 13,
    O_AND = 14,
    O_OR = 15,
    O_EOR = 16,
    O_SHL = 17,
    O_SHR = 18,
    O_ASR = 19,
};

bool is_space(char c)
{
    return c == ' ' || c == '\t';
}

// Where a word ends.
bool is_term(char c)
{
    // Neither '(' nor '[' ends a word, so "ABUFF3[2]" is one word here; ChkToken cuts it later by
    // matching the keyword as a prefix and reading the digits behind it.
    return c == '\0' || std::strchr("&!><=)+-/* \t,", c) != nullptr;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Reading outside the line yields '\0', which matches no operator, digit or bracket. The parsers
// can therefore look one or two characters ahead at the end of a line without testing the length.
char at(const QByteArray &s, int pos)
{
    return pos >= 0 && pos < s.size() ? s.at(pos) : '\0';
}

void skip_spaces(const QByteArray &s, int &pos)
{
    while (pos < s.size() && is_space(s.at(pos)))
        ++pos;
}

// Between function arguments: blanks and commas.
void skip_separators(const QByteArray &s, int &pos)
{
    while (pos < s.size() && (is_space(s.at(pos)) || s.at(pos) == ','))
        ++pos;
}

// The words of a head or tail line; a quoted text is one word (quoted set).
struct Word {
    QByteArray text;
    bool quoted = false;
};

// Splits at blanks and tabs. A quote opens a text only at the start of a word; inside a word it is
// an ordinary character. The quotes themselves are not part of the text.
QList<Word> split_words(const QByteArray &line)
{
    QList<Word> words;
    int pos = 0;
    while (true) {
        skip_spaces(line, pos);
        if (pos >= line.size())
            break;
        Word w;
        if (line.at(pos) == '"') {
            // A text without its closing quote runs to the end of the line.
            const int end = line.indexOf('"', pos + 1);
            const int stop = end < 0 ? int(line.size()) : end;
            w.text = line.mid(pos + 1, stop - pos - 1);
            w.quoted = true;
            pos = end < 0 ? int(line.size()) : end + 1;
        } else {
            const int start = pos;
            while (pos < line.size() && !is_space(line.at(pos)))
                ++pos;
            w.text = line.mid(start, pos - start);
        }
        words << w;
    }
    return words;
}

// Chooses the instruction form by target register and operand size. Any register number other than
// 1 counts as register 2.
Op pick(int reg, bool longMode, Op w1, Op l1, Op w2, Op l2)
{
    if (reg == 1)
        return longMode ? l1 : w1;
    return longMode ? l2 : w2;
}

Op pick(int reg, Op r1, Op r2)
{
    return reg == 1 ? r1 : r2;
}

// The part of the source that the line loop in compile() is in. It moves forward only: Head, Body,
// then Nrt if the RTZD line asked for it, then Tail.
enum class Part { Head, Body, Nrt, Tail };

} // namespace

SPL_COMPILER::SPL_COMPILER() = default;
SPL_COMPILER::~SPL_COMPILER() = default;

// ---- Messages and listing ----

void SPL_COMPILER::Print(const QString &text)
{
    spil::Print(text);
}

// Listing output goes to the window or to the listing file, never to both, and is dropped when
// neither is on. The emitting methods test the same condition first, which spares them formatting
// text nobody reads.
void SPL_COMPILER::doprint(const QByteArray &text)
{
    if (dbgw == 1)
        spil::Print(QString::fromLatin1(text));
    else if (opfp)
        opfp->write(text);
}

// Counts and reports, but does not stop anything: the caller gives up its statement and compile()
// goes on with the next line, so one run can report several errors. The line is held as Mac Roman
// bytes and is decoded for the message.
void SPL_COMPILER::error(const char *message)
{
    ++errors;
    Print(QStringLiteral("%1 in line: %2\n").arg(QString::fromLatin1(message), textcodec::decodeMacRoman(curline)));
}

// Despite its name this does not end the compilation. It differs from error() in that the caller
// supplies the whole message, without the source line being added.
void SPL_COMPILER::fatal(const QString &text)
{
    ++errors;
    Print(text);
}

// ---- Code generation ----

bool SPL_COMPILER::room(int n)
{
    // Each write into urtsbuff is preceded by this test, and a refused write leaves rtsp where it
    // was. Code added later must ask here too before it moves rtsp.
    if (rtsp + n <= CODE_MAX)
        return true;
    // One message per compilation is enough, since a full buffer would otherwise report again for
    // every further instruction.
    if (!overflowReported) {
        overflowReported = true;
        fatal(QStringLiteral("Error: program memory overflow in line: %1\n").arg(textcodec::decodeMacRoman(curline)));
    }
    return false;
}

// Writes the instruction byte and starts a new listing line with its name. The operand methods
// append to that line, so operands must be emitted directly after their instruction, in the order
// the instruction expects.
void SPL_COMPILER::op(uint8_t code)
{
    if (!room(1))
        return;
    urtsbuff[rtsp++] = code;
    if (dbgw == 1 || opfp)
        doprint(QByteArray("\r") + op_info(code).name + ' ');
}

// Stores the low eight bits of the value. The form affects the listing alone: "B:" marks an offset
// from memOffset1, "P:" any other parameter.
void SPL_COMPILER::byteOperand(const char *form, int value)
{
    if (!room(1))
        return;
    urtsbuff[rtsp++] = uint8_t(value);
    if (dbgw == 1 || opfp)
        doprint(bformat(form, unsigned(uint8_t(value))) + ' ');
}

// High byte first, cut to 16 bits: 0x1234 is stored as 12 34, and -1 as ff ff.
void SPL_COMPILER::wordOperand(int value)
{
    if (!room(2))
        return;
    urtsbuff[rtsp++] = uint8_t(uint16_t(value) >> 8);
    urtsbuff[rtsp++] = uint8_t(value);
    if (dbgw == 1 || opfp)
        doprint(bformat("%04x ", unsigned(uint16_t(value))));
}

void SPL_COMPILER::longOperand(uint32_t value)
{
    if (!room(4))
        return;
    // The shifts 24, 16, 8 and 0 put the highest byte first, the same byte order as wordOperand.
    for (int shift = 24; shift >= 0; shift -= 8)
        urtsbuff[rtsp++] = uint8_t(value >> shift);
    if (dbgw == 1 || opfp)
        doprint(bformat("%8.8x ", unsigned(value)));
}

void SPL_COMPILER::textOperand(const QByteArray &text)
{
    // The length is stored in one byte, hence the cut at 255. The length byte is taken from what
    // _spezscpy returns, not from the source text, so that it matches the bytes that follow.
    const QByteArray t = _spezscpy(text.left(255));
    byteOperand("P:%02.2x", int(t.size()));
    if (!room(int(t.size())))
        return;
    std::memcpy(urtsbuff + rtsp, t.constData(), size_t(t.size()));
    rtsp += int(t.size());
    if (dbgw == 1 || opfp)
        doprint("'" + t + "' ");
}

// Reserves the offset field of a forward branch whose target is not known yet and returns its
// position for resolve(). The field is one byte, or two for a long branch; -1 means that there was
// no room.
int SPL_COMPILER::placeholder(bool longBranch)
{
    const int n = longBranch ? 2 : 1;
    if (!room(n))
        return -1;
    const int p = rtsp;
    for (int i = 0; i < n; ++i)
        urtsbuff[rtsp++] = 0;
    if (dbgw == 1 || opfp)
        doprint(longBranch ? QByteArray("0000 ") : QByteArray("R:00 "));
    return p;
}

void SPL_COMPILER::resolve(int where, int target, bool longBranch, const char *label)
{
    // The branch was never written because placeholder() found no room; patching at -1 would write
    // in front of the buffer.
    if (where < 0)
        return;
    // The distance counts from the offset field itself, not from the instruction before or after
    // it. A field at 21 with the target 32 gets 11.
    const int d = target - where;
    if (!longBranch && d > 255) {
        // A one-byte offset cannot reach that far; a cut offset would jump into the middle of the code.
        error("branch out of range");
        return;
    }
    // longBranch must have the value the placeholder was reserved with: a two-byte store into a
    // one-byte field would overwrite the next instruction.
    if (longBranch) {
        urtsbuff[where] = uint8_t(d >> 8);
        urtsbuff[where + 1] = uint8_t(d);
    } else {
        urtsbuff[where] = uint8_t(d);
    }
    if (dbgw == 1 || opfp)
        doprint(bformat("\r%s: %4.4x\r", label, unsigned(d)));
}

// Gives the position of BUFFn or LBUFFn in the variable memory, or -1 if it does not fit the
// one-byte operand that carries it. The highest BUFF that fits is BUFF128, at 254.
int SPL_COMPILER::memOffset1(int kind, int n)
{
    if (n < 1)
        return -1;
    // Words lie first, longs behind them on a multiple of four. With MAXVAR 5 the words take 10
    // bytes, (10 & 2) adds 2, and LBUFF1 starts at 12, LBUFF2 at 16; BUFF3 is at 4.
    const int off = kind == T_BUFF ? 2 * n - 2 : 2 * MAXVAR + ((2 * MAXVAR) & 2) + 4 * n - 4;
    return off <= 255 ? off : -1;
}

// Gives the start of ABUFFn, behind the words, the longs and the text slots. It depends on MAXVAR,
// SVMAX and all the earlier lengths, which is why these are settled in the head before any code is
// generated.
int SPL_COMPILER::arrayOffset(int n) const
{
    int off = SVMAX * TEXT_SLOT + MAXVAR * 6 + ((MAXVAR & 1) ? 2 : 4);
    // Each array takes a multiple of four bytes: length 5 reserves (4 * 2) + 4 = 12. With MAXVAR
    // 5, SVMAX 0 and that length, ABUFF1 starts at 32 and ABUFF2 at 44. An array without SETLEN
    // still takes 4 bytes.
    for (int j = 0; j < n - 1 && j < NUM_ARRAYS; ++j)
        off += (ALEN[j] & ~1) * 2 + 4;
    return off;
}

// Relative names count from the folder of the source file, not from the working directory of the
// process. An empty name stays empty rather than turning into that folder.
QString SPL_COMPILER::resolvePath(const QString &name) const
{
    if (name.isEmpty() || QFileInfo(name).isAbsolute())
        return name;
    return QDir(QFileInfo(fileurl).absolutePath()).filePath(name);
}

// ---- Tokens ----

int SPL_COMPILER::readNumber(const QByteArray &s, int &pos, bool &ok)
{
    // On failure ok stays false and pos is not moved, so the caller can try another reading. A
    // lone '-' is such a failure.
    ok = false;
    int p = pos;
    bool neg = false;
    if (at(s, p) == '-') {
        neg = true;
        ++p;
    }
    int64_t v = 0;
    // The prefix counts only with a hex digit behind it; "0x" alone reads as the number 0 and
    // leaves the 'x' in the line.
    if (at(s, p) == '0' && (at(s, p + 1) == 'x' || at(s, p + 1) == 'X') && hex_digit(at(s, p + 2)) >= 0) {
        p += 2;
        while (hex_digit(at(s, p)) >= 0) {
            // Capping at 0xFFFFFFFF in each step keeps a very long row of digits from overflowing
            // the 64-bit value.
            v = std::min<int64_t>(v * 16 + hex_digit(at(s, p)), 0xFFFFFFFFLL);
            ++p;
        }
    } else {
        if (!is_digit(at(s, p)))
            return 0;
        while (is_digit(at(s, p))) {
            v = std::min<int64_t>(v * 10 + (at(s, p) - '0'), 0xFFFFFFFFLL);
            ++p;
        }
    }
    ok = true;
    pos = p;
    // The result is a 32-bit pattern: 0xFFFFFFFF comes back as -1.
    return int(neg ? -v : v);
}

// Reads one token and moves pos behind it. It tries a number, a quoted text, an alias, a keyword
// and a channel name, in that order. An alias thus hides a keyword of the same spelling, and a
// channel name beginning with a keyword is read as that keyword. The number behind a keyword, the
// value or the 1-based channel number comes back in index, a text in laststr.
int SPL_COMPILER::ChkToken(const QByteArray &s, int &pos, int &index)
{
    index = 0;
    skip_spaces(s, pos);
    const char c = at(s, pos);
    if (c == '\0')
        return T_NONE;
    if (is_digit(c) || c == '-') {
        bool ok = false;
        const int v = readNumber(s, pos, ok);
        if (!ok)
            return T_NONE;
        index = v;
        return T_NUMBER;
    }
    if (c == '"') {
        const int end = s.indexOf('"', pos + 1);
        const int stop = end < 0 ? int(s.size()) : end;
        // laststr lasts until the next text token, so a caller that reads on and still needs it
        // must copy it first.
        laststr = s.mid(pos + 1, stop - pos - 1);
        pos = end < 0 ? int(s.size()) : end + 1;
        return T_TEXT;
    }
    int e = pos;
    while (e < s.size() && !is_term(s.at(e)))
        ++e;
    // The word is looked at where it lies: a word runs on through '(' to the next operator, so a copy
    // would take the rest of a deeply nested line at every level. Only a word short enough to be an
    // alias is copied for the lookup.
    const QByteArrayView word(s.constData() + pos, e - pos);
    // longestAlias is -1 while no alias is defined, which rules out even an empty word and skips
    // both lookups.
    if (word.size() <= longestAlias) {
        const QByteArray key = word.toByteArray();
        if (auto it = buff_alias_table.constFind(key); it != buff_alias_table.constEnd()) {
            index = it.value();
            pos = e;
            return T_BUFF;
        }
        if (auto it = lbuff_alias_table.constFind(key); it != lbuff_alias_table.constEnd()) {
            index = it.value();
            pos = e;
            return T_LBUFF;
        }
    }
    for (const Keyword &k : spl_cmds) {
        if (!word.startsWith(k.word))
            continue;
        // Moves past the keyword, not past the whole word: the rest of the word, such as "(" or
        // "[", is left for the method that handles the keyword.
        pos += int(std::strlen(k.word));
        if (k.number) {
            int n = 0;
            int digits = 0;
            while (is_digit(at(s, pos))) {
                // Digits after the sixth are passed over without being counted, so n stays below
                // one million and the offset arithmetic cannot overflow.
                if (digits++ < 6)
                    n = n * 10 + (at(s, pos) - '0');
                ++pos;
            }
            // A keyword without digits gets index 0, which the range checks of the numbered
            // variables and arrays reject, as they count from 1.
            index = n;
        }
        return k.code;
    }
    // Channel names are known only after the RTZD line has loaded the definition file. The size
    // test spares converting the long rest of a line that cannot be a name.
    if (deffile_ready && word.size() <= qsizetype(sizeof(CHANPAR::CHN_NAME))) {
        const int n = ZDUtils::uGetChannelIndex(QString::fromLatin1(word));
        // The index found here counts from 1 and is passed on that way; readChannel and GetOP
        // subtract 1 for the code.
        if (n > 0) {
            index = n;
            pos = e;
            return T_CHANNEL;
        }
    }
    return T_NONE;
}

// Returns -1 if no operator stands here. pos may then still have moved over blanks, so most
// callers pass a copy and take it over when an operator was found.
int SPL_COMPILER::GetOperator(const QByteArray &s, int &pos)
{
    skip_spaces(s, pos);
    static constexpr struct {
        const char *text;
        int code;
    } two[] = {{"+=", O_ADDTO}, {"-=", O_SUBFROM}, {"*=", O_MULBY}, {"/=", O_DIVBY}, {"==", O_ASSIGN}, {"!=", O_NE},
               {">=", O_GE},    {"<=", O_LE},      {"<<", O_SHL},   {">>", O_SHR},   {"!>", O_ASR}};
    static constexpr struct {
        char c;
        int code;
    } one[] = {{'=', O_ASSIGN}, {'+', O_ADD}, {'-', O_SUB}, {'*', O_MUL}, {'/', O_DIV},
               {'>', O_GT},     {'<', O_LT},  {'&', O_AND}, {'|', O_OR},  {'^', O_EOR}};
    // The two-character operators must be tried first, or ">=" would be read as ">" with a stray
    // "=" left for the operand.
    for (const auto &o : two)
        if (at(s, pos) == o.text[0] && at(s, pos + 1) == o.text[1]) {
            pos += 2;
            return o.code;
        }
    for (const auto &o : one)
        if (at(s, pos) == o.c) {
            pos += 1;
            return o.code;
        }
    return -1;
}

bool SPL_COMPILER::expect(const QByteArray &s, int &pos, char c)
{
    // Blanks are skipped even if the character then does not match; a caller that wants to try
    // something else must work on a copy of pos.
    skip_spaces(s, pos);
    if (at(s, pos) != c)
        return false;
    ++pos;
    return true;
}

int SPL_COMPILER::argumentToken(const QByteArray &s, int &pos, int &index)
{
    // Commas and blanks are interchangeable between arguments, so "(A,B)" and "(A B)" read alike.
    skip_separators(s, pos);
    return ChkToken(s, pos, index);
}

// Returns the channel number counted from 0, as the code stores it, or -1 if the next argument is
// no channel.
int SPL_COMPILER::readChannel(const QByteArray &s, int &pos)
{
    int idx = 0;
    return argumentToken(s, pos, idx) == T_CHANNEL ? idx - 1 : -1;
}

bool SPL_COMPILER::openArguments(const QByteArray &s, int &pos)
{
    // The bracket must follow the name directly; blanks are not skipped here, so "ABS (BUFF1)" is
    // an error.
    if (at(s, pos) != '(') {
        error("function operand error");
        return false;
    }
    ++pos;
    return true;
}

// Returns the memory offset of an LBUFF argument, or -1 for another kind of argument or an offset
// that is out of reach.
int SPL_COMPILER::lbuffArgument(const QByteArray &s, int &pos)
{
    int idx = 0;
    return argumentToken(s, pos, idx) == T_LBUFF ? memOffset1(T_LBUFF, idx) : -1;
}

// ---- Operands ----

int SPL_COMPILER::channelFunction(const QByteArray &s, int &pos, int reg, uint8_t w1, uint8_t l1, uint8_t w2, uint8_t l2)
{
    // Handles the functions with a single channel argument. Functions without a separate long form
    // pass the same instruction for both sizes. The arguments are checked to the closing bracket
    // before anything is written, so an error leaves no half instruction.
    if (!openArguments(s, pos))
        return -1;
    const int c = readChannel(s, pos);
    if (c < 0 || !expect(s, pos, ')')) {
        error("function parameter error");
        return -1;
    }
    op(pick(reg, size != 0, Op(w1), Op(l1), Op(w2), Op(l2)));
    byteOperand("P:%02.2x", c);
    return T_CHANNEL;
}

// Reads input, LBUFF and shift. The input may be a BUFF, an LBUFF or a channel, and each has its
// own instruction; the operand size of the expression plays no part. All three arguments are read
// before they are judged together.
int SPL_COMPILER::hpFunction(const QByteArray &s, int &pos, int reg)
{
    if (!openArguments(s, pos))
        return -1;
    int idx = 0;
    const int in = argumentToken(s, pos, idx);
    int input = -1;
    if (in == T_BUFF || in == T_LBUFF)
        input = memOffset1(in, idx);
    else if (in == T_CHANNEL)
        input = idx - 1;
    const int acc = lbuffArgument(s, pos);
    int shift = 0;
    const bool shiftOk = argumentToken(s, pos, shift) == T_NUMBER;
    if (input < 0 || acc < 0 || !shiftOk || !expect(s, pos, ')')) {
        error("function parameter error");
        return -1;
    }
    if (in == T_CHANNEL) {
        op(pick(reg, RTS_HPC1, RTS_HPC2));
        byteOperand("P:%02.2x", input);
    } else {
        op(in == T_BUFF ? pick(reg, RTS_HPW1, RTS_HPW2) : pick(reg, RTS_HPL1, RTS_HPL2));
        byteOperand("B:%02.2x", input);
    }
    byteOperand("B:%02.2x", acc);
    byteOperand("P:%02.2x", shift);
    return T_HP;
}

// Reads input, array, LBUFF and a number for filter LPk. The number is the length for LP1 and the
// output choice for the others. The LBUFF is required for every filter, but only the moving sum
// writes it into the code.
int SPL_COMPILER::lpFunction(const QByteArray &s, int &pos, int reg, int k)
{
    if (!openArguments(s, pos))
        return -1;
    int idx = 0;
    const int in = argumentToken(s, pos, idx);
    const int input = (in == T_BUFF || in == T_LBUFF) ? memOffset1(in, idx) : -1;
    int arr = 0;
    const bool arrOk = argumentToken(s, pos, arr) == T_ABUFF && arr >= 1 && arr <= NUM_ARRAYS;
    const int sum = lbuffArgument(s, pos);
    int len = 0;
    const bool lenOk = argumentToken(s, pos, len) == T_NUMBER;
    // The mode byte holds the symmetric filters 1 to 3 (LP2 .. LP4) in two bits: a higher filter number
    // would be written as another filter.
    if (input < 0 || !arrOk || sum < 0 || !lenOk || k < 1 || k > MAX_LP_FILTER || !expect(s, pos, ')')) {
        error("function parameter error");
        return -1;
    }
    if (!alenSet[arr - 1]) {
        error("no array len defined");
        return -1;
    }
    if (k == 1) {
        // The moving sum: the ring length in bytes (two per sample).
        op(in == T_BUFF ? pick(reg, RTS_LPW1, RTS_LPW2) : pick(reg, RTS_LPL1, RTS_LPL2));
        byteOperand("B:%02.2x", input);
        wordOperand(arrayOffset(arr));
        byteOperand("B:%02.2x", sum);
        byteOperand("P:%02.2x", 2 * len);
    } else {
        // The symmetric filters: filter k - 1, the output chosen by the last argument.
        op(in == T_BUFF ? pick(reg, RTS_HLPW1, RTS_HLPW2) : pick(reg, RTS_HLPL1, RTS_HLPL2));
        byteOperand("B:%02.2x", input);
        wordOperand(arrayOffset(arr));
        // The low two bits hold the filter, the high four the output: LP3 with the last argument 2
        // gives 2 | (2 << 4) = 0x22.
        byteOperand("P:%02.2x", ((k - 1) & 3) | ((len & 15) << 4));
    }
    return T_LP;
}

// Compiles TFUNCk. Function 2 takes three channels and an array, function 3 an array and two
// BUFFs, function 4 an array, a BUFF and a number. Instruction and operands are written after the
// closing bracket has been found.
int SPL_COMPILER::tFunction(const QByteArray &s, int &pos, int reg, int k)
{
    if (!openArguments(s, pos))
        return -1;
    if (k == 1) {
        error("usupported function");
        return -1;
    }
    // Passes on the memory offset of the whole array, not its number, ready for wordOperand.
    auto arrayArg = [&](int &a) {
        int n = 0;
        if (argumentToken(s, pos, n) != T_ABUFF || n < 1 || n > NUM_ARRAYS)
            return false;
        a = arrayOffset(n);
        return true;
    };
    auto buffArg = [&](int &m) {
        int n = 0;
        if (argumentToken(s, pos, n) != T_BUFF)
            return false;
        m = memOffset1(T_BUFF, n);
        return m >= 0;
    };
    if (k == 2) {
        int c[3] = {};
        bool ok = true;
        for (int &ch : c) {
            ch = readChannel(s, pos);
            ok = ok && ch >= 0;
        }
        int a = 0;
        ok = ok && arrayArg(a) && expect(s, pos, ')');
        if (!ok) {
            error("function parameter error");
            return -1;
        }
        op(pick(reg, RTS_FUNC21, RTS_FUNC22));
        for (int ch : c)
            byteOperand("P:%02.2x", ch);
        wordOperand(a);
        return T_TFUNC;
    }
    if (k == 3 || k == 4) {
        int a = 0;
        int m1 = 0;
        int last = 0;
        bool ok = arrayArg(a) && buffArg(m1);
        if (ok && k == 3) {
            ok = buffArg(last);
        } else if (ok) {
            ok = argumentToken(s, pos, last) == T_NUMBER;
        }
        ok = ok && expect(s, pos, ')');
        if (!ok) {
            error("function parameter error");
            return -1;
        }
        op(k == 3 ? pick(reg, RTS_FUNC31, RTS_FUNC32) : pick(reg, RTS_FUNC41, RTS_FUNC42));
        wordOperand(a);
        byteOperand("B:%02.2x", m1);
        byteOperand(k == 3 ? "B:%02.2x" : "P:%02.2x", last);
        return T_TFUNC;
    }
    // Other function numbers generate nothing.
    const int close = s.indexOf(')', pos);
    // The arguments are skipped up to the first ')', or to the end of the line if there is none,
    // so that the expression can go on behind them.
    pos = close < 0 ? int(s.size()) : close + 1;
    return T_TFUNC;
}

// Compiles one operand so that its value ends up in register reg, in the word or long form that
// the member size asks for. The caller must have set size first. Returns the token kind, or -1
// after reporting an error.
int SPL_COMPILER::GetOP(const QByteArray &s, int &pos, int reg)
{
    // Function operands nest by recursion: a bound keeps a hostile line from exhausting the stack (the
    // workbench compiles in its own process).
    if (operandDepth >= MAX_OPERAND_NESTING) {
        error("operands nested too deeply");
        return -1;
    }
    // Counts the depth up here and down again on every way out, including the early error returns;
    // a missed decrement would use up the limit for the rest of the source.
    struct Nested {
        int &depth;
        explicit Nested(int &d) : depth(d) { ++depth; }
        ~Nested() { --depth; }
    } nested(operandDepth);
    const bool L = size != 0;
    int idx = 0;
    const int kind = ChkToken(s, pos, idx);
    switch (kind) {
    case T_BUFF: {
        const int off = memOffset1(T_BUFF, idx);
        if (off < 0)
            break;
        op(pick(reg, MOVWRE1, MOVWRE2));
        byteOperand("B:%02.2x", off);
        // A word variable in a long expression is loaded as a word and then widened, since the
        // following long operation works on the whole register.
        if (L)
            op(pick(reg, EXTWL1, EXTWL2));
        return kind;
    }
    case T_LBUFF: {
        const int off = memOffset1(T_LBUFF, idx);
        if (off < 0)
            break;
        op(pick(reg, MOVLRE1, MOVLRE2));
        byteOperand("B:%02.2x", off);
        return kind;
    }
    case T_ABUFF: {
        if (at(s, pos) != '[' || idx < 1 || idx > NUM_ARRAYS)
            break;
        ++pos;
        if (!alenSet[idx - 1]) {
            error("no array len defined");
            return -1;
        }
        int i = 0;
        // The element number is read on a copy, as it may be a constant or a variable and the two
        // are checked separately.
        int p = pos;
        const int ik = ChkToken(s, p, i);
        if (ik == T_NUMBER && i >= 1 && i <= ALEN[idx - 1] && expect(s, p, ']')) {
            pos = p;
            op(pick(reg, L, MOVWAB1, MOVLAB1, MOVWAB2, MOVLAB2));
            // Elements count from 1 and take two bytes each, so a constant element number is
            // resolved here: element 3 lies 4 bytes behind the array start.
            wordOperand(arrayOffset(idx) + 2 * (i - 1));
            return kind;
        }
        // Accepted for register 1 alone: the sequence needs R2 for the element number and delivers
        // in R1, and R1 already holds the running result when a second operand is loaded.
        if (ik == T_BUFF && reg == 1 && memOffset1(T_BUFF, i) >= 0 && expect(s, p, ']')) {
            // A variable index: the element number in R2, the element into R1.
            pos = p;
            op(MOVWRE2);
            byteOperand("B:%02.2x", memOffset1(T_BUFF, i));
            op(ABUFFPS);
            wordOperand(arrayOffset(idx));
            byteOperand("P:%02.2x", ALEN[idx - 1]);
            // The last byte tells the uses of ABUFFPS apart: 2 for reading an element here, 0 for
            // the initial values and 1 for the computed assignment in arrayStatement.
            byteOperand("P:%02.2x", 2);
            if (L)
                op(EXTWL1);
            return kind;
        }
        break;
    }
    case T_NUMBER: {
        // A constant is taken as a signed 16-bit value in both sizes: 0xFFFF becomes -1, which the
        // long form stores as ffffffff.
        const int16_t v = int16_t(idx);
        // Constants from 0 to 126 use the short form with a one-byte operand; 127 and above and
        // the negative ones take the full word or long.
        if (v >= 0 && v <= 126) {
            op(pick(reg, L, MOVWQRI1, MOVLQRI1, MOVWQRI2, MOVLQRI2));
            byteOperand("P:%02.2x", v);
        } else if (!L) {
            op(pick(reg, MOVWRI1, MOVWRI2));
            wordOperand(uint16_t(v));
        } else {
            op(pick(reg, MOVLRI1, MOVLRI2));
            longOperand(uint32_t(int32_t(v)));
        }
        return kind;
    }
    case T_CHANNEL:
        op(pick(reg, INPUT1, INPUT2));
        byteOperand("P:%02.2x", idx - 1);
        return kind;
    case T_INPUT:
        return channelFunction(s, pos, reg, INPUT1, INPUT1, INPUT2, INPUT2);
    case T_OFFSET:
        return channelFunction(s, pos, reg, OFFSETW1, OFFSETL1, OFFSETW2, OFFSETL2);
    case T_MULFAC:
        return channelFunction(s, pos, reg, MULFACW1, MULFACW1, MULFACW2, MULFACW2);
    case T_DIVFAC:
        return channelFunction(s, pos, reg, DIVFACW1, DIVFACW1, DIVFACW2, DIVFACW2);
    case T_TMUX:
        op(pick(reg, L, TMUXW1, TMUXL1, TMUXW2, TMUXL2));
        return kind;
    case T_RESVD:
        op(pick(reg, L, RESVDW1, RESVDL1, RESVDW2, RESVDL2));
        return kind;
    case T_FMSK:
        op(pick(reg, L, FMSKW1, FMSKL1, FMSKW2, FMSKL2));
        return kind;
    case T_CURSMP:
        op(pick(reg, L, CURSMPW1, CURSMPL1, CURSMPW2, CURSMPL2));
        return kind;
    case T_ATIME:
        op(pick(reg, ATIMEL1, ATIMEL2));
        return kind;
    case T_RTIME:
        op(pick(reg, RTIMEL1, RTIMEL2));
        return kind;
    case T_RSPIKE:
        op(pick(reg, RSPIKE1, RSPIKE2));
        return kind;
    // The argument is one operand, not an expression: "ABS(BUFF1+BUFF2)" stops at the '+' with an
    // error. It is loaded into the same register that takes the result, so the other register
    // stays free for the running result.
    case T_ABS:
    case T_SIN:
    case T_RND:
    case T_ISQRT: {
        if (!openArguments(s, pos))
            return -1;
        if (GetOP(s, pos, reg) < 0)
            return -1;
        if (!expect(s, pos, ')')) {
            error("function operand error");
            return -1;
        }
        if (kind == T_ABS) {
            op(pick(reg, L, ABSW1, ABSL1, ABSW2, ABSL2));
            return kind;
        }
        // These three have word instructions only, so a long expression widens the result
        // afterwards; ABS has a long form of its own and returned above.
        op(kind == T_SIN ? pick(reg, SINUS1, SINUS2) : kind == T_RND ? pick(reg, RAND1, RAND2) : pick(reg, ISQRT1, ISQRT2));
        if (L)
            op(pick(reg, EXTWL1, EXTWL2));
        return kind;
    }
    case T_HP:
        return hpFunction(s, pos, reg);
    case T_LP:
        return lpFunction(s, pos, reg, idx);
    case T_TFUNC:
        return tFunction(s, pos, reg, idx);
    case T_RFLAG: {
        // The number was left in the line by the keyword match and is read here as a token of its
        // own, so blanks before it are allowed.
        int n = 0;
        if (ChkToken(s, pos, n) != T_NUMBER) {
            error("function parameter error");
            return -1;
        }
        op(pick(reg, SPZVARW1, SPZVARW2));
        byteOperand("P:%02.2x", n);
        return kind;
    }
    case T_SCAN: {
        if (!openArguments(s, pos))
            return -1;
        const int c = readChannel(s, pos);
        if (c < 0 || c >= NUM_CHANNELS || !expect(s, pos, ')')) {
            error("function parameter error");
            return -1;
        }
        // The rate is looked up now and stored as a constant. A program compiled with one
        // definition file keeps that rate until it is compiled again.
        const int32_t rate = int32_t(std::lround(double(olpars[c].CP_SHERTZ)));
        if (!L) {
            op(pick(reg, MOVWRI1, MOVWRI2));
            wordOperand(rate);
        } else {
            op(pick(reg, MOVLRI1, MOVLRI2));
            longOperand(uint32_t(rate));
        }
        return kind;
    }
    case T_FIR:
    // NUMSTR has a meaning only among the pieces of a text assignment, where textStatement handles
    // it.
    case T_NUMSTR:
        error("function operand error");
        return -1;
    default:
        break;
    }
    // The cases above that break off without a message of their own, and the tokens that cannot be
    // operands, all end here.
    error("operand error");
    return -1;
}

// ---- Statements ----

bool SPL_COMPILER::expression(const QByteArray &s, int &pos)
{
    // Evaluates strictly from left to right without precedence: the first operand goes into R1,
    // each further one into R2, and the result back into R1. "2+3*4" therefore gives 20, not 14.
    if (GetOP(s, pos, 1) < 0)
        return false;
    const bool L = size != 0;
    while (true) {
        int p = pos;
        // Whatever is no operator ends the expression and is not read further, so THEN must begin
        // a line of its own rather than follow the condition.
        const int o = GetOperator(s, p);
        if (o < 0)
            break;
        pos = p;
        if (GetOP(s, pos, 2) < 0)
            return false;
        switch (o) {
        case O_ADD: op(L ? ADDL12 : ADDW12); break;
        case O_SUB: op(L ? SUBL12 : SUBW12); break;
        case O_MUL: op(L ? MULL12 : MULW12); break;
        case O_DIV: op(L ? DIVL12 : DIVW12); break;
        default: break; // only the four arithmetic operators combine operands
        }
    }
    return true;
}

// Compiles "target operator expression" in three steps: the target is addressed, the expression is
// computed into R1, and R1 is compared with the target or stored into it. The same text is a
// condition between IF and THEN and an assignment elsewhere.
void SPL_COMPILER::assignment(const QByteArray &s, int pos, int kind, int index)
{
    // size is a member that GetOP and expression read, so a long target of an earlier statement
    // must not carry over into this one.
    size = 0;
    bool byteTarget = false;
    // The target, read whole before any code is written.
    int off = 0;
    int chan = 0;
    switch (kind) {
    case T_BUFF:
    case T_LBUFF:
        off = memOffset1(kind, index);
        if (off < 0) {
            error("operand error");
            return;
        }
        break;
    case T_RTACCU:
        if (at(s, pos) != '(') {
            error("function operand error");
            return;
        }
        ++pos;
        chan = readChannel(s, pos);
        if (chan < 0 || index < 1 || index > 4 || !expect(s, pos, ')')) {
            error("function parameter error");
            return;
        }
        break;
    case T_ABUFF: {
        // statement() sends an array here only when '[' follows, so the bracket is skipped without
        // a test.
        ++pos; // "["
        int i = 0;
        if (index < 1 || index > NUM_ARRAYS) {
            error("operand error");
            return;
        }
        if (!alenSet[index - 1]) {
            error("no array len defined");
            return;
        }
        if (ChkToken(s, pos, i) != T_NUMBER || i < 1 || i > ALEN[index - 1] || !expect(s, pos, ']')) {
            error("operand error");
            return;
        }
        off = arrayOffset(index) + 2 * (i - 1);
        break;
    }
    case T_RFLAG:
        if (ChkToken(s, pos, off) != T_NUMBER) {
            error("operand error");
            return;
        }
        byteTarget = true;
        break;
    default:
        break;
    }
    int p = pos;
    // The operator is read before the target is addressed, so an error up to this point leaves no
    // code behind.
    const int oper = GetOperator(s, p);
    if (oper < 0) {
        error("unsupported string operator");
        return;
    }
    pos = p;
    switch (kind) {
    case T_BUFF: op(MOVWP1); byteOperand("B:%02.2x", off); break;
    // LBUFF, ATIME and RTIME are long targets and switch the whole expression to long; size must
    // be set before the operands are compiled.
    case T_LBUFF: size = 1; op(MOVLP1); byteOperand("B:%02.2x", off); break;
    case T_RESULT: op(RESULT); break;
    case T_RTACCU: op(RTACCUP); byteOperand("P:%02.2x", chan); byteOperand("P:%02.2x", index - 1); break;
    case T_ABUFF: op(ABUFFP); wordOperand(off); break;
    case T_RFLAG: op(SPZVARWP); byteOperand("P:%02.2x", off); break;
    case T_ATIME: size = 1; op(ATIMEL0); break;
    case T_RTIME: size = 1; op(RTIMEL0); break;
    default: break;
    }
    const bool L = size != 0;
    // A level whose THEN has not come yet is still collecting conditions.
    if (ifstck >= 0 && thenitis[ifstck] == 0) {
        // A condition: the flag is set when the relation "target op expression" fails.
        if (!expression(s, pos))
            return;
        op(L ? CMPLR1 : CMPWR1);
        // The relation is mirrored because R1 holds the right side: "BUFF1 > 5" holds when 5 is
        // less than BUFF1, hence BRLT. Equality and inequality need no mirroring. A relation that
        // holds passes over the SCPF below.
        switch (oper) {
        case O_ASSIGN: op(BREQ); break;
        case O_GT: op(BRLT); break;
        case O_LT: op(BRGT); break;
        case O_NE: op(BRNE); break;
        case O_GE: op(BRLE); break;
        case O_LE: op(BRGE); break;
        default: break;
        }
        op(SCPF);
        return;
    }
    if (!expression(s, pos))
        return;
    switch (oper) {
    case O_ASSIGN: op(byteTarget ? MOVBP1R : L ? MOVLP1R : MOVWP1R); break;
    case O_ADDTO: op(L ? ADDLP : ADDWP); break;
    case O_SUBFROM: op(L ? SUBLP : SUBWP); break;
    case O_MULBY: op(L ? MULLP : MULWP); break;
    case O_DIVBY: op(L ? DIVLP : DIVWP); break;
    case O_AND: op(L ? ANDL12 : ANDW12); break;
    case O_OR: op(L ? ORL12 : ORW12); break;
    case O_EOR: op(L ? EORL12 : EORW12); break;
    case O_SHL: op(L ? ASLL12 : ASLW12); break;
    case O_SHR: op(L ? LSRL12 : LSRW12); break;
    case O_ASR: op(L ? ASRL12 : ASRW12); break;
    default: break;
    }
}

// Handles a statement on a whole array. Before PASS it is a list of initial values, after PASS an
// expression applied through the array; the member pass decides which.
void SPL_COMPILER::arrayStatement(const QByteArray &s, int pos, int n)
{
    size = 0;
    if (n < 1 || n > NUM_ARRAYS) {
        error("operand error");
        return;
    }
    if (!alenSet[n - 1]) {
        error("no array len defined");
        return;
    }
    const int len = ALEN[n - 1] & 0xFF;
    int p = pos;
    const int oper = GetOperator(s, p);
    pos = p;
    if (pass == 0) {
        // The initial values: exactly as many inline words as the array is long.
        if (oper != O_ASSIGN) {
            error("unsupported string operator");
            return;
        }
        QList<int> values;
        for (int i = 0; i < len; ++i) {
            int v = 0;
            if (argumentToken(s, pos, v) != T_NUMBER)
                break;
            values << v;
        }
        // A list that is too short is reported, but the missing words are still written as zeros,
        // so the instruction keeps the length it announces and what follows stays in step. Values
        // beyond the length are not read.
        if (values.size() < len)
            error("operand error");
        op(ABUFFPS);
        wordOperand(arrayOffset(n));
        byteOperand("P:%02.2x", len);
        byteOperand("P:%02.2x", 0);
        for (int i = 0; i < len; ++i)
            wordOperand(i < values.size() ? values.at(i) : 0);
        return;
    }
    if (oper < 0) {
        error("unsupported string operator");
        return;
    }
    op(ABUFFPS);
    wordOperand(arrayOffset(n));
    // A non-zero flag from SETLEN writes 0 in the place of the length.
    byteOperand("P:%02.2x", aflgs[n - 1] ? 0 : len);
    byteOperand("P:%02.2x", 1);
    // The array instruction stands in front, then the code of the expression, then the storing
    // operation below; all three belong together and must keep this order.
    if (!expression(s, pos))
        return;
    switch (oper) {
    case O_ASSIGN: op(MOVWP1R); break;
    case O_ADDTO: op(ADDWP); break;
    case O_SUBFROM: op(SUBWP); break;
    case O_MULBY: op(MULWP); break;
    case O_DIVBY: op(DIVWP); break;
    default: break;
    }
}

// Compiles "SBUFFn = piece + piece ..." into one instruction: the byte 5 and the target, then each
// piece with a leading kind byte, then the byte 7 as the end mark.
void SPL_COMPILER::textStatement(const QByteArray &s, int pos, int n)
{
    size = 0;
    int p = pos;
    if (GetOperator(s, p) != O_ASSIGN) {
        error("unsupported string operator");
        return;
    }
    pos = p;
    if (n < 1) {
        error("operand error");
        return;
    }
    op(SBUFF);
    byteOperand("P:%02.2x", 5);
    // Text slots follow the words and longs, numbered from 1. With MAXVAR 5 the first slot starts
    // at 30 + 2 = 32 and each further one TEXT_SLOT bytes later. The other two places that address
    // an SBUFF use the same sum and must change with it.
    wordOperand(6 * MAXVAR + ((2 * MAXVAR) & 2) - TEXT_SLOT + TEXT_SLOT * n);
    while (true) {
        int idx = 0;
        const int kind = ChkToken(s, pos, idx);
        bool ok = true;
        switch (kind) {
        case T_TEXT:
            byteOperand("P:%02.2x", 0);
            textOperand(laststr);
            break;
        case T_BUFF:
        case T_LBUFF: {
            const int off = memOffset1(kind, idx);
            ok = off >= 0;
            if (ok) {
                // The kind bytes are 0 for an inline text, 1 for a text variable, 2 for a BUFF, 3
                // for SERIO, 6 for an LBUFF and 8 for a formatted number.
                byteOperand("P:%02.2x", kind == T_BUFF ? 2 : 6);
                byteOperand("B:%02.2x", off);
            }
            break;
        }
        case T_SBUFF:
            ok = idx >= 1;
            if (ok) {
                byteOperand("P:%02.2x", 1);
                wordOperand(6 * MAXVAR + ((2 * MAXVAR) & 2) - TEXT_SLOT + TEXT_SLOT * idx);
            }
            break;
        case T_SERIO:
            byteOperand("P:%02.2x", 3);
            break;
        case T_NUMSTR: {
            int v = 0;
            ok = at(s, pos) == '(';
            if (ok) {
                ++pos;
                ok = ChkToken(s, pos, v) == T_TEXT;
            }
            // Copied because reading the next argument may replace laststr.
            const QByteArray form = laststr;
            int vk = T_NONE;
            if (ok) {
                vk = argumentToken(s, pos, v);
                ok = (vk == T_BUFF || vk == T_LBUFF) && memOffset1(vk, v) >= 0 && expect(s, pos, ')');
            }
            if (ok) {
                // The first character of the format is passed over and the next two are read as
                // hex digits: "%42" gives the byte 0x42. A character that is missing or no hex
                // digit counts as 0.
                const int hi = hex_digit(at(form, 1));
                const int lo = hex_digit(at(form, 2));
                byteOperand("P:%02.2x", 8);
                byteOperand("P:%02.2x", vk == T_BUFF ? 2 : 6);
                byteOperand("B:%02.2x", memOffset1(vk, v));
                byteOperand("P:%02.2x", (hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo));
            }
            break;
        }
        default:
            ok = false;
            break;
        }
        if (!ok) {
            error("\nSyntax error");
            break;
        }
        int q = pos;
        // Only '+' joins another piece; anything else ends the list.
        if (GetOperator(s, q) != O_ADD)
            break;
        pos = q;
    }
    // Written after an error too, so the list of pieces is closed in any case.
    byteOperand("P:%02.2x", 7);
}

// Opens a level, numbered from 0, and compiles the rest of the line as its first condition. CCPF
// clears the condition flag; each failing condition sets it, so by THEN a clear flag means that
// all of them held.
void SPL_COMPILER::ifStatement(const QByteArray &s, int pos)
{
    if (ifstck + 1 >= IF_LEVELS) {
        error("if then nest");
        return;
    }
    op(CCPF);
    ++ifstck;
    if (ifitis[ifstck])
        error("endif missing");
    ifitis[ifstck] = 1;
    // 0 means that conditions are being collected, 1 that THEN was seen, 2 that ELSE was seen. The
    // other IF methods check their order against this value.
    thenitis[ifstck] = 0;
    statement(s, pos);
}

void SPL_COMPILER::orStatement()
{
    if (ifstck < 0 || thenitis[ifstck] != 0) {
        error("or without if");
        return;
    }
    // THEN resolves the OR jumps of the outermost level only; at an inner level the jump would keep
    // offset 0, and so would one beyond the pending-jump table.
    if (ifstck > 0 || jmpnum >= OR_JUMPS) {
        error("if then nest");
        return;
    }
    // If the conditions so far all held, the jump goes straight to the THEN part. Otherwise the
    // flag is cleared below and a new group begins, so "a AND b OR c" means (a and b) or c.
    op(TBEQ);
    // This field is one byte even in long branch mode, and thenStatement resolves it as such; the
    // two must agree.
    const int p = placeholder(false);
    ujmpstack[jmpnum] = p;
    jmpflg[jmpnum] = ifstck;
    ++jmpnum;
    op(CCPF);
}

// Writes the test that leaves the THEN part when the condition flag is set, and keeps its open
// offset in uitwp until ELSE or ENDIF supplies the target.
void SPL_COMPILER::thenStatement(const QByteArray &s, int pos)
{
    if (ifstck < 0) {
        error("then without if");
        return;
    }
    if (thenitis[ifstck] != 0)
        error("then without if");
    const bool lng = urtslbranch != 0;
    op(lng ? LTBNE : TBNE);
    uitwp[ifstck] = placeholder(lng);
    thenitis[ifstck] = 1;
    // The OR jumps land here, just behind the test: the group that sent them has already held, so
    // the flag need not be tested again.
    if (jmpnum > 0 && ifstck == 0) {
        for (int j = 0; j < jmpnum; ++j)
            if (jmpflg[j] == 0)
                resolve(ujmpstack[j], rtsp, false, "OR");
        jmpnum = 0;
    }
    statement(s, pos);
}

// Closes the THEN part with a jump over the ELSE part. In short mode, with the THEN offset field
// at 21, a JMP at 30 has its field at 31; field 21 gets 32 - 21 = 11, and an ENDIF at 40 later
// gives field 31 the value 9.
void SPL_COMPILER::elseStatement(const QByteArray &s, int pos)
{
    if (ifstck < 0 || thenitis[ifstck] != 1) {
        error("else without then");
        return;
    }
    const bool lng = urtslbranch != 0;
    op(lng ? LJMP : JMP);
    const int p = placeholder(lng);
    // The jump must be written first: resolved earlier, the failed condition would land on the JMP
    // and skip the ELSE part as well.
    resolve(uitwp[ifstck], rtsp, lng, "ELSE");
    uitwp[ifstck] = p;
    thenitis[ifstck] = 2;
    statement(s, pos);
}

void SPL_COMPILER::endifStatement()
{
    if (ifstck < 0 || thenitis[ifstck] == 0) {
        error("endif without if");
        return;
    }
    // uitwp holds the open field of the THEN test, or that of the JMP if an ELSE came between;
    // either way it is to lead here.
    resolve(uitwp[ifstck], rtsp, urtslbranch != 0, "ENDIF");
    ifitis[ifstck] = 0;
    thenitis[ifstck] = 0;
    --ifstck;
}

// Compiles the statements that neither assign nor steer the program flow. Each reads its arguments
// first and writes the instruction once they are valid; v is the shared scratch value for the last
// token.
void SPL_COMPILER::otherStatement(int kind, int, const QByteArray &s, int pos)
{
    int v = 0;
    switch (kind) {
    case T_CLRABF: {
        int n = 0;
        if (ChkToken(s, pos, n) != T_ABUFF || n < 1 || n > NUM_ARRAYS) {
            error("operand error");
            return;
        }
        if (!alenSet[n - 1]) {
            error("no array len defined");
            return;
        }
        op(CLRABF);
        wordOperand(arrayOffset(n));
        byteOperand("P:%02.2x", ALEN[n - 1]);
        return;
    }
    case T_CLRSCR:
        op(CLRSCR);
        byteOperand("P:%02.2x", 1);
        return;
    case T_SETDITEM:
        if (ChkToken(s, pos, v) != T_NUMBER) {
            error("operand error");
            return;
        }
        op(SETDITEM);
        byteOperand("P:%02.2x", v);
        return;
    case T_PWR: {
        if (ChkToken(s, pos, v) != T_TEXT) {
            error("operand error");
            return;
        }
        // Copied so that the text is still at hand after the number has been read.
        const QByteArray what = laststr;
        if (ChkToken(s, pos, v) != T_NUMBER) {
            error("operand error");
            return;
        }
        // A text beginning with "SND" selects the sound instruction, any other text the display
        // one. The value is stored inverted: 0 becomes 1, anything else 0.
        op(what.startsWith("SND") ? SNDPWR : LCDPWR);
        byteOperand("P:%02.2x", v == 0 ? 1 : 0);
        return;
    }
    case T_BEEP: {
        // Two arguments, each stored as a pair: 1 and a memory offset for a BUFF, 0 and the value
        // for a number. "BEEP BUFF2 100" gives 1, 2, 0, 100.
        int pairs[4] = {};
        for (int i = 0; i < 2; ++i) {
            const int k = argumentToken(s, pos, v);
            if (k == T_BUFF && memOffset1(T_BUFF, v) >= 0) {
                pairs[2 * i] = 1;
                pairs[2 * i + 1] = memOffset1(T_BUFF, v);
            } else if (k == T_NUMBER) {
                pairs[2 * i + 1] = v;
            } else {
                error("operand error");
                return;
            }
        }
        op(BEEP);
        for (int b : pairs)
            byteOperand("P:%02.2x", b);
        return;
    }
    case T_PRINT: {
        int x = 0;
        int y = 0;
        const bool xy = argumentToken(s, pos, x) == T_NUMBER && argumentToken(s, pos, y) == T_NUMBER;
        const int k = xy ? argumentToken(s, pos, v) : T_NONE;
        // Kinds without a memory offset get 0 here, so the test for a negative offset below
        // concerns only BUFF and LBUFF.
        const int off = (k == T_BUFF || k == T_LBUFF) ? memOffset1(k, v) : 0;
        if (!xy || (k != T_BUFF && k != T_LBUFF && k != T_SBUFF && k != T_TEXT) || off < 0 || (k == T_SBUFF && v < 1)) {
            error("operand error");
            return;
        }
        op(RTS_PRINT);
        // Both coordinates share one byte, x in the high four bits: x 3 and y 5 give 0x35.
        byteOperand("P:%02.2x", x * 16 + y);
        if (k == T_LBUFF || k == T_BUFF) {
            // The kind bytes of PRINT are its own: 1 text, 2 text variable, 3 BUFF, 4 LBUFF. They
            // do not match those of textStatement.
            byteOperand("P:%02.2x", k == T_LBUFF ? 4 : 3);
            byteOperand("B:%02.2x", off);
        } else if (k == T_SBUFF) {
            byteOperand("P:%02.2x", 2);
            wordOperand(6 * MAXVAR + ((2 * MAXVAR) & 2) - TEXT_SLOT + TEXT_SLOT * v);
        } else {
            byteOperand("P:%02.2x", 1);
            textOperand(laststr);
        }
        return;
    }
    case T_SERIO: {
        if (ChkToken(s, pos, v) != T_TEXT || laststr.isEmpty())
            return;
        // The first character of the text selects the action: '0' and '1' take no argument, 'B'
        // and 'H' a number, 'W' a text variable, a text or a BUFF. The byte behind SERIO tells
        // them apart, from 0 to 6.
        const char sel = laststr.at(0);
        if (sel == '0' || sel == '1') {
            op(SERIO);
            byteOperand("P:%02.2x", sel == '0' ? 4 : 3);
        } else if (sel == 'B' || sel == 'H') {
            if (argumentToken(s, pos, v) != T_NUMBER) {
                error("operand error");
                return;
            }
            op(SERIO);
            byteOperand("P:%02.2x", sel == 'B' ? 6 : 5);
            byteOperand("P:%02.2x", v);
        } else if (sel == 'W') {
            const int k = argumentToken(s, pos, v);
            if (k == T_SBUFF && v >= 1) {
                op(SERIO);
                byteOperand("P:%02.2x", 1);
                wordOperand(6 * MAXVAR + ((2 * MAXVAR) & 2) - TEXT_SLOT + TEXT_SLOT * v);
            } else if (k == T_TEXT) {
                op(SERIO);
                byteOperand("P:%02.2x", 0);
                textOperand(laststr);
            } else if (k == T_BUFF && memOffset1(T_BUFF, v) >= 0) {
                op(SERIO);
                byteOperand("P:%02.2x", 2);
                byteOperand("B:%02.2x", memOffset1(T_BUFF, v));
            } else {
                error("operand error");
            }
        }
        return;
    }
    case T_MRKOUT: {
        int n = 0;
        if (argumentToken(s, pos, n) != T_NUMBER) {
            error("operand error");
            return;
        }
        const int k = argumentToken(s, pos, v);
        // A variable is stored by its memory offset and needs the instruction MRKOUTR, a constant
        // is stored by value with MRKOUT; the marker number comes first in both.
        if (k == T_BUFF && memOffset1(T_BUFF, v) >= 0) {
            op(MRKOUTR);
            byteOperand("P:%02.2x", n);
            byteOperand("B:%02.2x", memOffset1(T_BUFF, v));
        } else if (k == T_NUMBER) {
            op(MRKOUT);
            byteOperand("P:%02.2x", n);
            byteOperand("P:%02.2x", v);
        } else {
            error("operand error");
        }
        return;
    }
    default:
        return;
    }
}

// Compiles the statement that begins at pos. IF, THEN, ELSE and AND call it again for the rest of
// their line; after any other statement the remainder is not read, so a line holds one assignment
// at most.
void SPL_COMPILER::statement(const QByteArray &s, int pos)
{
    skip_spaces(s, pos);
    // Nothing left is no error: THEN or ELSE may stand alone on a line.
    if (pos >= s.size())
        return;
    int index = 0;
    const int kind = ChkToken(s, pos, index);
    switch (kind) {
    case T_BUFF:
    case T_LBUFF:
    case T_RESULT:
    case T_RTACCU:
    case T_RFLAG:
    case T_ATIME:
    case T_RTIME:
        assignment(s, pos, kind, index);
        return;
    case T_ABUFF:
        if (at(s, pos) == '[')
            assignment(s, pos, kind, index);
        else
            arrayStatement(s, pos, index);
        return;
    case T_SBUFF:
        textStatement(s, pos, index);
        return;
    case T_TSTSTO:
        op(RTS_TSTSTO);
        return;
    case T_IF:
        ifStatement(s, pos);
        return;
    case T_THEN:
        thenStatement(s, pos);
        return;
    case T_ELSE:
        elseStatement(s, pos);
        return;
    case T_ENDIF:
        endifStatement();
        return;
    case T_PASS:
        op(RTS_END);
        pass = 1;
        return;
    case T_AND:
        // AND needs no code of its own, as the failures of successive conditions collect in the
        // same flag.
        statement(s, pos);
        return;
    case T_OR:
        orStatement();
        return;
    case T_CLRABF:
    case T_CLRSCR:
    case T_SETDITEM:
    case T_PWR:
    case T_BEEP:
    case T_PRINT:
    case T_SERIO:
    case T_MRKOUT:
        otherStatement(kind, index, s, pos);
        return;
    case T_NONE:
        error("\nSyntax error");
        return;
    default:
        return; // operand keywords, channel names, numbers and texts begin no statement
    }
}

// ---- Head and tail ----

void SPL_COMPILER::head(const QByteArray &line)
{
    // Handles the lines before RTZD: DEFINE gives a variable a name, SETLEN an array its length,
    // DEBUG chooses where the listing goes. Lines that begin with none of these are passed over.
    int pos = 0;
    int idx = 0;
    if (line.startsWith("DEFINE")) {
        pos = 6;
        skip_spaces(line, pos);
        const int kind = ChkToken(line, pos, idx);
        int dummy = 0;
        if ((kind == T_BUFF || kind == T_LBUFF) && ChkToken(line, pos, dummy) == T_TEXT && !laststr.isEmpty()) {
            (kind == T_BUFF ? buff_alias_table : lbuff_alias_table).insert(laststr, idx);
            // Must grow with every alias, since ChkToken looks up no word longer than this.
            longestAlias = std::max(longestAlias, laststr.size());
        } else
            error("operand error");
    } else if (line.startsWith("SETLEN")) {
        pos = 6;
        int len = 0;
        int flag = 0;
        const int kind = ChkToken(line, pos, idx);
        if (kind != T_ABUFF || idx < 1 || idx > NUM_ARRAYS || ChkToken(line, pos, len) != T_NUMBER || len < 0 ||
            len > 0x7FFF) {
            error("operand error");
            return;
        }
        // The flag is optional; it is tried on a copy of pos and is 0 when no number follows.
        int p = pos;
        if (ChkToken(line, p, flag) != T_NUMBER)
            flag = 0;
        ALEN[idx - 1] = len;
        aflgs[idx - 1] = flag;
        // Kept apart from the length, because SETLEN accepts 0 and a length of 0 must differ from
        // no SETLEN at all.
        alenSet[idx - 1] = true;
    } else if (line.startsWith("DEBUG")) {
        pos = 5;
        if (ChkToken(line, pos, idx) != T_TEXT)
            return;
        if (laststr == "window") {
            // The window and the file exclude each other; a later DEBUG line replaces the choice
            // of an earlier one.
            dbgw = 1;
            opfp.reset();
        } else {
            // The listing replaces an older one only when it is whole, at the end of the compilation.
            auto f = std::make_unique<WholeFile>(resolvePath(textcodec::decodeMacRoman(laststr)));
            dbgw = 0;
            listingName = textcodec::decodeMacRoman(laststr);
            if (f->open(QIODevice::WriteOnly))
                opfp = std::move(f);
            else
                fatal(QStringLiteral("Error: listing file not written: %1 (%2)\n").arg(listingName, f->errorString()));
        }
    }
}

// Reads the line that ends the head, for example RTZD "x.def" URS NRT 20 4: definition file, short
// branches, a non-real-time part, 20 variables and 4 texts. compile() writes the program head
// right after it, from the counts set here.
void SPL_COMPILER::rtzd(const QByteArray &line)
{
    const QList<Word> words = split_words(line);
    QString def;
    for (const Word &w : words)
        if (w.quoted) {
            def = textcodec::decodeMacRoman(w.text);
            break;
        }
    QString defPath = resolvePath(def);
    if (words.size() > 1 && !words.at(1).quoted && words.at(1).text.startsWith("SELECT")) {
        const QString chosen = SelectFile(QStringLiteral("Select defintion file"));
        // A cancelled dialog is reported, and the name none.def then stands in so that the rest of
        // the line is still read.
        if (chosen.isNull()) {
            fatal(QStringLiteral("Error: no deffile selected!\n"));
            def = QStringLiteral("none.def");
            defPath = resolvePath(def);
        } else {
            def = chosen;
            defPath = chosen;
        }
    }
    Print(QStringLiteral("Definition file used: %1\n").arg(def));
    bool shortMode = false;
    bool longMode = false;
    for (int i = 1; i < words.size(); ++i) {
        const Word &w = words.at(i);
        if (w.quoted)
            continue;
        if (w.text.startsWith("NRT"))
            nrt = true;
        // URSL must be tested before URS, which is its prefix and would otherwise match first.
        if (w.text.startsWith("URSL"))
            longMode = true;
        else if (w.text.startsWith("URS"))
            shortMode = true;
    }
    if (nrt)
        Print(QStringLiteral("NRT part defined!\n"));
    if (longMode) {
        urtslbranch = 1;
        Print(QStringLiteral("Universal RTSPIL long branch mode defined!\n"));
    } else if (shortMode) {
        urtslbranch = 0;
        Print(QStringLiteral("Universal RTSPIL short branch mode defined!\n"));
    } else {
        fatal(QStringLiteral("Error: SPIL compiler supports only URT SPIL!\n"));
    }
    // Anything that is quoted, no number or outside 0 to 1000 counts as 0, which keeps the memory
    // sums small.
    auto number = [](const Word &w) {
        bool ok = false;
        const int v = w.text.toInt(&ok);
        return ok && !w.quoted && v >= 0 && v <= 1000 ? v : 0;
    };
    if (words.size() >= 3) {
        // The counts are the last two words of the line, whatever options stand before them.
        MAXVAR = number(words.at(words.size() - 2));
        SVMAX = number(words.at(words.size() - 1));
    }
    if (ZDUtils::LoadDef(defPath, 0) != 0)
        fatal(QStringLiteral("Error: definition file not found: %1\n").arg(def));
    else
        deffile_ready = 1;
}

// Handles the lines after the program: RTSAV writes it to a file, RTDLD uploads a file, USEPORT
// sets the serial port. Lines of fewer than two words are ignored.
void SPL_COMPILER::tail(const QByteArray &line)
{
    const QList<Word> words = split_words(line);
    if (words.size() < 2)
        return;
    const QByteArray &cmd = words.at(0).text;
    const Word &arg = words.at(1);
    const bool select = !arg.quoted && arg.text.startsWith("SELECT");
    if (cmd.startsWith("RTSAV")) {
        QString name;
        QString path;
        if (select) {
            const QString base = QFileInfo(fileurl).completeBaseName();
            path = wSelectFile(QStringLiteral("Select binary output file"), base + QStringLiteral(".bin"));
            if (path.isNull()) {
                fatal(QStringLiteral("Error: no output selected!\n"));
                path = resolvePath(QStringLiteral("none.bin"));
                name = QStringLiteral("none.bin");
            } else {
                name = path;
            }
        } else {
            name = textcodec::decodeMacRoman(arg.text);
            path = resolvePath(name);
        }
        Print(QStringLiteral("binary output file: %1\n").arg(name));
        QString why;
        // The file is the buffer from its first byte, so it contains the program head as well as
        // the code.
        if (!replace_file_with(path, QByteArray(reinterpret_cast<const char *>(urtsbuff), rtsp), &why))
            fatal(QStringLiteral("Error: binary output file not written: %1 (%2)\n").arg(name, why));
    } else if (cmd.startsWith("RTDLD")) {
        QString name;
        QString path;
        if (select) {
            path = SelectFile(QStringLiteral("Select binary spil file"));
            if (path.isNull()) {
                fatal(QStringLiteral("Error: no output selected!\n"));
                name = QStringLiteral("none.bin");
                path = resolvePath(name);
            } else {
                name = path;
            }
        } else {
            name = textcodec::decodeMacRoman(arg.text);
            path = resolvePath(name);
        }
        Print(QStringLiteral("binary output file: %1\n").arg(name));
        bool ok = false;
        // The slot is the third word. If it is missing or no number, ok stays false and the upload
        // is not tried.
        const int slot = words.size() > 2 ? words.at(2).text.toInt(&ok) : 0;
        // The upload takes the named file, not the buffer in memory, so a fresh program must have
        // been saved by an RTSAV line further up.
        if (!ok || SendSpil(path, slot) != 0)
            fatal(QStringLiteral("Error: program not uploaded: %1\n").arg(name));
    } else if (cmd.startsWith("USEPORT")) {
        // Without a third word the port is set to maxbaud.
        const uint16_t baud = words.size() > 2 ? uint16_t(words.at(2).text.toInt()) : maxbaud;
        Utils::SetSport(textcodec::decodeMacRoman(arg.text), baud, 1);
    }
}

// ---- The whole source ----

int SPL_COMPILER::compile(const QString &text)
{
    // All the state of a run is reset so that one object can compile again. fileurl is not among
    // it: the caller sets it beforehand, as relative file names depend on it.
    rtsp = 0;
    // The position of the non-real-time offset in the program head; the ENDPASS branch below fills
    // it in.
    urtsp = 4;
    pass = 0;
    ifstck = -1;
    std::fill(std::begin(ifitis), std::end(ifitis), 0);
    std::fill(std::begin(thenitis), std::end(thenitis), 0);
    std::fill(std::begin(uitwp), std::end(uitwp), 0);
    jmpnum = 0;
    urtslbranch = 0;
    MAXVAR = 0;
    SVMAX = 0;
    std::fill(std::begin(ALEN), std::end(ALEN), 0);
    std::fill(std::begin(aflgs), std::end(aflgs), 0);
    std::fill(std::begin(alenSet), std::end(alenSet), false);
    nrt = false;
    dbgw = 0;
    opfp.reset();
    buff_alias_table.clear();
    lbuff_alias_table.clear();
    longestAlias = -1;
    operandDepth = 0;
    deffile_ready = 0;
    errors = 0;
    overflowReported = false;
    memneed = 0;

    // From here on one character is one byte, so positions in a line and the lengths of texts are
    // byte counts.
    const QByteArray source = textcodec::encodeMacRoman(text);
    Print(QStringLiteral("Compiling SPIL file: %1\n").arg(QFileInfo(fileurl).fileName()));

    auto writeHead = [this] {
        // The same sum as in arrayOffset, carried on over all the arrays. The two must change
        // together, or the last arrays would lie outside the memory the program asks for.
        int need = SVMAX * TEXT_SLOT + MAXVAR * 6 + ((MAXVAR & 1) ? 2 : 4);
        for (int a : ALEN)
            need += (a & ~1) * 2 + 4;
        memneed = need;
        Print(QStringLiteral("Variable memory used: %1 Bytes\n").arg(need));
        // The memory need has only two bytes in the program head.
        if (need > 0xFFFF)
            fatal(QStringLiteral("Error: variable memory too large!\n"));
        urtsbuff[0] = 'U';
        urtsbuff[1] = 'S';
        urtsbuff[2] = uint8_t(need >> 8);
        urtsbuff[3] = uint8_t(need);
        urtsbuff[4] = 0;
        urtsbuff[5] = 0;
        // The code begins behind the six bytes of the head; for this reason the head must be
        // written before the first statement.
        rtsp = 6;
    };

    Part part = Part::Head;
    int start = 0;
    // The comparison includes the end, so a last line without a line break is compiled too; at the
    // very end it yields one empty line, which is skipped.
    while (start <= source.size()) {
        int end = start;
        // Either character ends a line. A CR LF pair gives an extra empty line, which the test
        // below drops.
        while (end < source.size() && source.at(end) != '\r' && source.at(end) != '\n')
            ++end;
        QByteArray line = source.mid(start, end - start);
        start = end + 1;
        int lead = 0;
        skip_spaces(line, lead);
        line = line.mid(lead);
        if (line.isEmpty() || line.startsWith('*') || line.startsWith(';'))
            continue;
        // Kept for the error messages, which quote the line being compiled.
        curline = line;
        if (part == Part::Head) {
            if (line.startsWith("RTZD")) {
                rtzd(line);
                writeHead();
                part = Part::Body;
            } else {
                head(line);
            }
        } else if (part == Part::Body) {
            if (line.startsWith("ENDPASS")) {
                op(RTS_END);
                if (ifstck >= 0)
                    error("endif missing");
                // An IF left open has been reported; it must not reach into the non-real-time
                // part, where its next statement would be taken for a condition.
                ifstck = -1;
                std::fill(std::begin(ifitis), std::end(ifitis), 0);
                std::fill(std::begin(thenitis), std::end(thenitis), 0);
                jmpnum = 0;
                if (!nrt)
                    doprint("\r");
                if (nrt) {
                    // The offset counts from its own field at position 4: if the real-time part
                    // ends at 106, it is 102. Without a non-real-time part it stays 0.
                    const int d = rtsp - urtsp;
                    urtsbuff[urtsp] = uint8_t(d >> 8);
                    urtsbuff[urtsp + 1] = uint8_t(d);
                    part = Part::Nrt;
                } else {
                    part = Part::Tail;
                }
            } else if (line.startsWith("PASS")) {
                op(RTS_END);
                pass = 1;
            } else {
                statement(line, 0);
            }
        } else if (part == Part::Nrt) {
            if (line.startsWith("ENDNRT")) {
                op(RTS_END);
                doprint("\r");
                if (ifstck >= 0)
                    error("endif missing");
                ifstck = -1;
                part = Part::Tail;
            } else {
                statement(line, 0);
            }
        } else {
            // Must be tested before the plain END below, which is a prefix of it and would end the
            // source here.
            if (line.startsWith("ENDNRT")) {
                if (!nrt)
                    fatal(QStringLiteral("Error: NRT not preselected!\n"));
                continue;
            }
            if (line.startsWith("END"))
                break;
            tail(line);
        }
    }
    // A source without an RTZD line still gets a program head, with the counts at 0, so rtsp and
    // the buffer are in a defined state.
    if (part == Part::Head)
        writeHead();
    if (opfp) {
        const bool written = opfp->commit();
        // The reason must be fetched before the file object is released.
        const QString why = opfp->errorString();
        opfp.reset();
        if (!written)
            fatal(QStringLiteral("Error: listing file not written: %1 (%2)\n").arg(listingName, why));
    }
    buff_alias_table.clear();
    lbuff_alias_table.clear();
    Print(QString::asprintf("Program memory used: %hd Bytes\n", int16_t(rtsp)));
    return 0;
}

void compile_spil_document(const QString &path, const QString &text)
{
    SPL_COMPILER compiler;
    // Must precede compile(), which resolves the definition, listing and program files against
    // this path.
    compiler.fileurl = path;
    compiler.compile(text);
}

} // namespace spil
