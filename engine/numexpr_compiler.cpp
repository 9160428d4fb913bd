// The numeric-expression compiler. It reads the source line at the read position and writes operand and
// operator codes in source order: there is no precedence (the interpreter evaluates strictly from left to
// right) and brackets alone group. Each bracket's contents are compiled by a recursive call.
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/keyword_match.h"

#include <QByteArray>

namespace {

// Nesting of numeric expressions (brackets, function arguments, macro parameters) that one line may
// hold. Each level is a recursive call here and in the evaluator, so the depth is bounded to keep a
// hostile line from running the stack out.
constexpr int MAX_EXPR_DEPTH = 200;

enum class FnForm : uint8_t {
    StringInParens, // "(", a string expression, ")"; no bracket code
    ArgBracket,     // "(" or "[" behind the name: one argument in an argument bracket
    NoArgument,
    Arguments,      // n numeric expressions, each ending at the comma behind it
    Aind,           // 2 arguments and an optional third
    Eyetrack,       // 1 argument and three optional ones
    Pool,           // the pool digit behind the name
    Auto,           // the automatic-variable character behind the name
    StringThenArgs, // a string expression, then n numeric expressions
    ParenArgs,      // "(" counted as a bracket without code, then n arguments, the last one closing it
    Instr,          // "(", two string expressions, ")"
    ArraySum,       // "(", ABUFFn or an, ")"
};

struct ValueFunction {
    const char *name;
    uint16_t code;
    FnForm form;
    uint8_t args;
};

// The order matters where one name begins another: the longer one comes first, since the character
// behind a name is never looked at.
constexpr ValueFunction value_functions[] = {
    {"STRNUM", I_STRNUM_A, FnForm::StringInParens, 0},
    {"HSTRNUM", I_HSTRNUM_A, FnForm::StringInParens, 0},
    {"SIN", I_SIN_A, FnForm::ArgBracket, 0},
    {"SCRNXP", I_SCRNXP_A, FnForm::ArgBracket, 0},
    {"SCRNYP", I_SCRNYP_A, FnForm::ArgBracket, 0},
    {"TAN", I_TAN_A, FnForm::ArgBracket, 0},
    {"ASIN", I_ASIN_A, FnForm::ArgBracket, 0},
    {"COS", I_COS_A, FnForm::ArgBracket, 0},
    {"LOGN", I_LOGN_A, FnForm::ArgBracket, 0},
    {"LOG", I_LOG_A, FnForm::ArgBracket, 0},
    {"FLOOR", I_FLOOR_A, FnForm::ArgBracket, 0},
    {"CEIL", I_CEIL_A, FnForm::ArgBracket, 0},
    {"ABS", I_ABS_A, FnForm::ArgBracket, 0},
    {"SQRT", I_SQRT_A, FnForm::ArgBracket, 0},
    {"RAND", I_RAND_A, FnForm::ArgBracket, 0},
    {"MALVL", I_MALVL_A, FnForm::ArgBracket, 0},
    {"NUM", I_NUM_A, FnForm::ArgBracket, 0},
    {"MAX", I_MAX_A, FnForm::ArgBracket, 0},
    {"MIN", I_MIN_A, FnForm::ArgBracket, 0},
    {"PMAX", I_PMAX_A, FnForm::ArgBracket, 0},
    {"PMIN", I_PMIN_A, FnForm::ArgBracket, 0},
    {"AVG", I_AVG_A, FnForm::ArgBracket, 0},
    {"MED", I_MED_A, FnForm::ArgBracket, 0},
    {"DWEIGHT", I_DWEIGHT_A, FnForm::ArgBracket, 0},
    {"CHAN", I_CHAN_A, FnForm::ArgBracket, 0},
    {"GXP", I_GXP_A, FnForm::ArgBracket, 0},
    {"GYP", I_GYP_A, FnForm::ArgBracket, 0},
    {"GFLG", I_GFLG_A, FnForm::ArgBracket, 0},
    {"GYSCL", I_GYSCL_A, FnForm::ArgBracket, 0},
    {"GIFLG", I_GIFLG_A, FnForm::ArgBracket, 0},
    {"GOFFS", I_GOFFS_A, FnForm::ArgBracket, 0},
    {"GCHAN", I_GCHAN_A, FnForm::ArgBracket, 0},
    {"SOUND", I_SOUND_A, FnForm::ArgBracket, 0},
    {"STD", I_STD_A, FnForm::ArgBracket, 0},
    {"TND", I_TND_A, FnForm::ArgBracket, 0},
    {"INT", I_INT_A, FnForm::ArgBracket, 0},
    {"CMAX", I_CMAX_A, FnForm::ArgBracket, 0},
    {"CMIN", I_CMIN_A, FnForm::ArgBracket, 0},
    {"ALVL2", I_ALVL2_A, FnForm::ArgBracket, 0},
    {"ALVL", I_ALVL_A, FnForm::ArgBracket, 0},
    {"WIN32", I_WIN32_A, FnForm::NoArgument, 0},
    {"TSTAT", I_TSTAT_A, FnForm::NoArgument, 0},
    {"SGET2", I_SGET2, FnForm::NoArgument, 0},
    {"SBAV2", I_SBAV2, FnForm::NoArgument, 0},
    {"JOYX", I_JOYX_A, FnForm::NoArgument, 0},
    {"JOYY", I_JOYY_A, FnForm::NoArgument, 0},
    {"JOYZ", I_JOYZ_A, FnForm::NoArgument, 0},
    {"JOYV", I_JOYV_A, FnForm::NoArgument, 0},
    {"JOYB", I_JOYB_A, FnForm::NoArgument, 0},
    {"RESPONSE", I_RESPONSE_A, FnForm::NoArgument, 0},
    {"G13", I_G13_A, FnForm::NoArgument, 0},
    {"CPUWL", I_CPUWL_A, FnForm::NoArgument, 0},
    {"CPARS", I_CPARS_A, FnForm::Arguments, 2},
    {"AIND", I_AIND_A, FnForm::Aind, 2},
    {"EYETRACK", I_EYETRACK, FnForm::Eyetrack, 1},
    {"SPRITE", I_SPRITE_A, FnForm::Arguments, 3},
    {"FUNC", I_FUNC_A, FnForm::Arguments, 4},
    {"POOL", I_POOL_A, FnForm::Pool, 0},
    {"AUTO", I_AUTO_A, FnForm::Auto, 0},
    {"TKEY", I_TKEY_A, FnForm::NoArgument, 0},
    {"MKEY", I_MKEY_A, FnForm::NoArgument, 0},
    {"MOVIE2", I_MOVIE2_A, FnForm::NoArgument, 0},
    {"MOVIE", I_MOVIE_A, FnForm::NoArgument, 0},
    {"MTIME2", I_MTIME2_A, FnForm::NoArgument, 0},
    {"MTIME", I_MTIME_A, FnForm::NoArgument, 0},
    {"MTTIME2", I_MTTIME2_A, FnForm::NoArgument, 0},
    {"MTTIME", I_MTTIME_A, FnForm::NoArgument, 0},
    {"TIME", I_TIME_A, FnForm::NoArgument, 0},
    {"TTIME", I_TTIME_A, FnForm::NoArgument, 0},
    {"SCRNXS2MM", I_SCRNXS2MM_A, FnForm::NoArgument, 0},
    {"SCRNXS2", I_SCRNXS2_A, FnForm::NoArgument, 0},
    {"SCRNYS2MM", I_SCRNYS2MM_A, FnForm::NoArgument, 0},
    {"SCRNYS2", I_SCRNYS2_A, FnForm::NoArgument, 0},
    {"SCRNXSMM", I_SCRNXSMM_A, FnForm::NoArgument, 0},
    {"SCRNXS", I_SCRNXS_A, FnForm::NoArgument, 0},
    {"SCRNYSMM", I_SCRNYSMM_A, FnForm::NoArgument, 0},
    {"SCRNYS", I_SCRNYS_A, FnForm::NoArgument, 0},
    {"SCRNNUM", I_SCRNUM_A, FnForm::NoArgument, 0},
    {"SCRNFREQ", I_SCRNF_A, FnForm::Arguments, 1},
    {"GETKEY", I_GETKEY_A, FnForm::NoArgument, 0},
    {"CHKKEY", I_CHKKEY_A, FnForm::NoArgument, 0},
    {"MOUSB", I_MOUSB_A, FnForm::NoArgument, 0},
    {"SKEY2", I_SKEY_A, FnForm::NoArgument, 0},
    {"MOUSX", I_MOUSX_A, FnForm::NoArgument, 0},
    {"MOUSY", I_MOUSY_A, FnForm::NoArgument, 0},
    {"STIME", I_STIME_A, FnForm::NoArgument, 0},
    {"UTIME", I_UTIME_A, FnForm::NoArgument, 0},
    {"RTIME", I_RTIME_A, FnForm::NoArgument, 0},
    {"WEIGHT", I_WEIGHT_A, FnForm::NoArgument, 0},
    {"CONTROLS", I_CONTROLS, FnForm::NoArgument, 0},
    {"CREF", I_CREF_A, FnForm::NoArgument, 0},
    {"CCREF", I_CCREF_A, FnForm::NoArgument, 0},
    {"AGE", I_AGE_A, FnForm::NoArgument, 0},
    {"UDPN", I_UDPN_A, FnForm::NoArgument, 0},
    {"TCPN", I_TCPN_A, FnForm::NoArgument, 0},
    {"RTRIG", I_RTRIG_A, FnForm::NoArgument, 0},
    {"GENDER", I_GENDER_A, FnForm::NoArgument, 0},
    {"SCHOOL", I_SCHOOL_A, FnForm::NoArgument, 0},
    {"ZDDRC", I_ZDDSTAT_A, FnForm::NoArgument, 0},
    {"RECSTAT", I_RECSTAT_A, FnForm::NoArgument, 0},
    {"CHKFILE", I_CHKFILE_A, FnForm::StringThenArgs, 0},
    {"SCHECK2", I_SCHECKP_A, FnForm::StringThenArgs, 1},
    {"SCHECK", I_SCHECK_A, FnForm::StringThenArgs, 0},
    {"ASK", I_ASK_A, FnForm::StringThenArgs, 0},
    {"FNUM", I_FNUM_A, FnForm::StringThenArgs, 3},
    {"XLSXD", I_XLSXD_A, FnForm::Arguments, 2},
    {"XLSD", I_XLSD_A, FnForm::Arguments, 2},
    {"TBOX", I_TBOX_A, FnForm::Arguments, 2},
    {"XLSXMC", I_XLSXMC_A, FnForm::NoArgument, 0},
    {"XLSXMR", I_XLSXMR_A, FnForm::NoArgument, 0},
    {"XLSXMS", I_XLSXMS_A, FnForm::NoArgument, 0},
    {"XLSMC", I_XLSMC_A, FnForm::NoArgument, 0},
    {"XLSMR", I_XLSMR_A, FnForm::NoArgument, 0},
    {"XLSMS", I_XLSMS_A, FnForm::NoArgument, 0},
    {"ZDD_CHNS", I_ZDD_CHANS_A, FnForm::NoArgument, 0},
    {"ZDD_GFRQ", I_ZDD_GFRQ_A, FnForm::NoArgument, 0},
    {"ZDD_CURS", I_ZDD_CURS_A, FnForm::NoArgument, 0},
    {"ZDD_VERS", I_ZDD_VERS_A, FnForm::NoArgument, 0},
    {"ZDD_STMS", I_ZDD_STMS_A, FnForm::NoArgument, 0},
    {"ZDD_MXMS", I_ZDD_MXMS_A, FnForm::NoArgument, 0},
    {"ZDD_SUCC", I_ZDD_SUCC_A, FnForm::NoArgument, 0},
    {"ZDD_SR", I_ZDD_SR_A, FnForm::ArgBracket, 0},
    {"ZDD_VAL", I_ZDD_VAL_A, FnForm::ParenArgs, 2},
    {"ZDD_OF", I_ZDD_OF_A, FnForm::ArgBracket, 0},
    {"SR2MS", I_SR2MS_A, FnForm::ParenArgs, 2},
    {"MS2SR", I_MS2SR_A, FnForm::ParenArgs, 2},
    {"ZDO_NMI", I_ONLNAME_A, FnForm::StringInParens, 0},
    {"ZDD_MF", I_ZDD_MF_A, FnForm::ArgBracket, 0},
    {"ZDD_DF", I_ZDD_DF_A, FnForm::ArgBracket, 0},
    {"ZDD_CNUM", I_ZDD_CNUM_A, FnForm::StringInParens, 0},
    {"INSTR", I_INSTR_A, FnForm::Instr, 0},
    {"SUMM", I_SUMMABF_A, FnForm::ArraySum, 0},
    {"PWR", I_PWRABF_A, FnForm::ArraySum, 0},
};

enum class Next { Operand, Operators, EndCheck, Done };

// One call of the compiler: its copy of the options, the last operator written (for the end check) and
// whether the last closing bracket brought the depth to 0 (a comma then belongs to the caller).
struct NumCompile {
    TCL_COMPILER &c;
    const QString &line;
    LineRange &range;
    uint16_t options;
    char16_t lastop = 0;
    bool closedToZero = false;
    const int16_t startDepth = brackets;
    // The first closing bracket of a bracket that an earlier call opened: the interpreter ends this
    // expression there, even when operators follow (CPARS(3, 2)+1 reads 2, then adds 1 to CPARS).
    PC_P splitAt = 0;

    bool atEnd() const { return range.location >= line.size(); }
    QChar ch(int ahead = 0) const
    {
        const qsizetype at = qsizetype(range.location) + ahead;
        return at < line.size() ? line.at(at) : QChar();
    }
    bool fail(uint16_t code)
    {
        compile_fail(code);
        return false;
    }
    Next error(uint16_t code)
    {
        fail(code);
        return Next::Done;
    }
    void skipBlanks() { TCL_COMPILER::skip_spaces(line, range); }
    bool restIsBlank() const
    {
        for (qsizetype i = range.location; i < line.size(); ++i)
            if (line.at(i) != u' ')
                return false;
        return true;
    }

    void run();
    Next operand();
    Next operators();
    Next endCheck();

    Next openBracket();
    Next openArgBracket();
    bool requireArgBracket();
    Next numericVariable(uint32_t varref);
    bool arguments(int n);
    bool argumentsWithDefaults(int required, int optional);
    bool varNumber(double &value);
    Next valueFunction(const ValueFunction &f);
    Next macroCall(const MACROS &m);
    Next number();
};

void emitVariable(TCL_COMPILER &c, uint16_t code, uint32_t varref)
{
    c.out.emit16(code);
    c.out.emitvar(varref);
}

void emitLiteral(TCL_COMPILER &c, double v)
{
    c.out.emit16(I_IMMD);
    c.out.emitf64(v);
}

void NumCompile::run()
{
    Next n = Next::Operand;
    while (n != Next::Done && !g_error) {
        switch (n) {
        case Next::Operand: n = operand(); break;
        case Next::Operators: n = operators(); break;
        case Next::EndCheck: n = endCheck(); break;
        case Next::Done: break;
        }
    }
}

// The bracket's contents, up to and with its closing bracket and whatever operators follow it, are
// compiled by a recursive call.
Next NumCompile::openBracket()
{
    c.out.emit16(I_BRC_OPN);
    ++brackets;
    c.getnum(line, range, options);
    if (g_error)
        return Next::Done;
    if (brackets == 0 && (options & 2))
        return Next::EndCheck;
    return Next::Operators;
}

// The bracket behind a function name, an array or string reference or BUFF[: its closing bracket is
// written as I_BRC_CLSx when it closes at the depth where it opened. The call's options become 8, so
// it no longer stops at depth 0.
Next NumCompile::openArgBracket()
{
    options = 8;
    ++range.location;
    bfpos = brackets;
    c.out.emit16(I_BRC_OPNx);
    ++brackets;
    c.getnum(line, range, options);
    return g_error ? Next::Done : Next::Operators;
}

bool NumCompile::requireArgBracket()
{
    const QChar b = ch();
    return b == u'(' || b == u'[' ? true : fail(BRACKET_ERROR);
}

Next NumCompile::numericVariable(uint32_t varref)
{
    emitVariable(c, (options & 1) ? I_BUFF_ADR : I_BUFF_A, varref);
    return Next::Operators;
}

bool NumCompile::arguments(int n)
{
    for (int i = 0; i < n; ++i) {
        c.getnum(line, range, options);
        if (g_error)
            return false;
    }
    return true;
}

void compileNumeric(TCL_COMPILER &c, const QString &line, LineRange &range, uint16_t options, PC_P *splitAt);

// Arguments of which the last ones may be left out: one is there when anything but blanks follows,
// else the literal 0.0 stands in for it. When the argument before went on with operators behind the
// closing bracket of the list (AIND(1, 5)+3), a 0.0 written behind them would be read with them and
// then left over as an instruction of its own; it goes in front of that bracket instead, where the
// interpreter reads it as the next argument, and the operators belong to the expression around the
// function, as they do for functions without optional arguments.
bool NumCompile::argumentsWithDefaults(int required, int optional)
{
    PC_P split = 0;
    for (int k = 0; k < required + optional; ++k) {
        if (k >= required && restIsBlank()) {
            if (!split || split + 2 == c.out.pc()) {
                emitLiteral(c, 0.0);
                continue;
            }
            std::vector<uint8_t> literal(2 + 8);
            store_u16(literal.data(), I_IMMD);
            store_f64(literal.data() + 2, 0.0);
            if (!c.out.insert(split, literal))
                return fail(RANGE_ERROR);
            split += PC_P(literal.size());
            continue;
        }
        split = 0;
        compileNumeric(c, line, range, options, &split);
        if (g_error)
            return false;
    }
    return true;
}

Next NumCompile::operand()
{
    skipBlanks();
    if (atEnd())
        return Next::EndCheck;
    if (options & 4) {
        options &= ~4;
        lastop = 0;
        return openBracket();
    }
    const bool addressMode = options & 1;
    if (!addressMode && ch() == u'(') {
        ++range.location;
        lastop = 0;
        return openBracket();
    }
    lastop = 0;

    // 1. Numeric alias.
    int i = c.findAlias(c.num_alias_table, line, range);
    if (i >= 0) {
        const ALIAS &a = c.num_alias_table[size_t(i)];
        range.location += int(a.name.size());
        // The alias tables may name only what exists: numbered variables and storage of their own.
        if (a.number > NUM_BUFFERS || (!a.number && i >= NUM_BUFFERS))
            return error(RANGE_ERROR);
        if (a.number)
            return numericVariable(make_varref(VT_BUFFERS, a.number - 1u));
        return numericVariable(make_varref(VT_ALIAS_BUFFERS, uint32_t(i)));
    }
    // 2. Array alias.
    i = c.findAlias(c.abf_alias_table, line, range);
    if (i >= 0) {
        const ALIAS &a = c.abf_alias_table[size_t(i)];
        range.location += int(a.name.size());
        if (ch() != u'[')
            return error(BRACKET_ERROR);
        if (a.number > NUM_ABUFFERS || (!a.number && i >= NUM_ABUFFERS))
            return error(RANGE_ERROR);
        c.out.emit16(a.number ? I_ABUFF_A : I_AABUFF_A);
        c.out.emit_operand16(a.number ? uint16_t(a.number - 1) : uint16_t(i));
        return openArgBracket();
    }
    // 3. Macro used as a function.
    for (const MACROS &m : c.mdest) {
        if (m.label.isEmpty() || m.label.at(0) != ch())
            continue;
        if (c.mycmpstr(line, m.label, range))
            return macroCall(m);
    }
    // 4. to 6. The macro result and the numbered variables.
    if (c.mycmpstr(line, "MBRES", range)) {
        emitVariable(c, I_MBRES_ADR, make_varref(VT_SYSTEM, SV_MBRES));
        return Next::Operators;
    }
    if (c.mycmpstr(line, "BUFF", range) || c.mycmpstr(line, "b", range)) {
        if (ch() == u'[') {
            c.out.emit16(I_BUFF_BUFF_A);
            return openArgBracket();
        }
        const uint16_t n = c.get_buf_index(line, range, NUM_BUFFERS);
        if (!n)
            return Next::Done;
        return numericVariable(make_varref(VT_BUFFERS, n - 1u));
    }
    // In address mode only a variable is wanted: anything else is left to the caller.
    if (addressMode)
        return Next::Done;
    // 8. ABUFFn[i].
    if (c.mycmpstr(line, "ABUFF", range)) {
        const uint16_t n = c.get_buf_index(line, range, NUM_ABUFFERS);
        if (!n)
            return Next::Done;
        if (ch() != u'[')
            return error(BRACKET_ERROR);
        c.out.emit16(I_ABUFF_A);
        c.out.emit_operand16(n - 1);
        return openArgBracket();
    }
    // 9. Value functions.
    static const KeywordIndex value_function_names = [] {
        std::vector<const char *> names;
        for (const ValueFunction &f : value_functions)
            names.push_back(f.name);
        return KeywordIndex(std::move(names), false);
    }();
    if (const int k = value_function_names.match(line, range.location); k >= 0)
        return valueFunction(value_functions[k]);
    const QChar first = ch();
    // 10. Character literal 'x'.
    if (first == u'\'' && ch(2) == u'\'') {
        const double v = ch(1).unicode();
        range.location += 3;
        emitLiteral(c, v);
        c.last_imm = v;
        return Next::Operators;
    }
    // 11. Colour constants C_xxd.
    if (first == u'C' && ch(1) == u'_') {
        range.location += 2;
        const QChar letter = ch();
        double base;
        switch (letter.unicode()) {
        case 'W': base = -1; break;
        case 'R': base = 7; break;
        case 'G': base = 15; break;
        case 'B':
            if (ch(1) != u'L') {
                if (qsizetype(range.location) + 1 >= line.size())
                    return error(PARAM_ERROR);
                range.location += 2;
                emitLiteral(c, 0.0);
                c.last_imm = 0.0;
                return Next::Operators;
            }
            base = 23;
            break;
        case 'C': base = 31; break;
        case 'M': base = 39; break;
        case 'Y': base = 47; break;
        default: return error(PARAM_ERROR);
        }
        if (qsizetype(range.location) + 2 >= line.size())
            return error(PARAM_ERROR);
        const double v = double(ch(2).unicode() & 15) + base;
        range.location += 3;
        emitLiteral(c, v);
        c.last_imm = v;
        return Next::Operators;
    }
    // 12. Unary minus: -x compiles as 0 - x.
    if (first == u'-' && !(ch(1) >= u'0' && ch(1) <= u'9')) {
        emitLiteral(c, 0.0);
        c.out.emit16(OP_MINUS);
        ++range.location;
        lastop = u'-';
        return Next::Operand;
    }
    // 13. &name: the number of the variable it names.
    if (first == u'&') {
        ++range.location;
        double v = 0;
        if (!varNumber(v))
            return Next::Done;
        emitLiteral(c, v);
        return Next::Operators;
    }
    // 14. Numbers.
    if (first.unicode() < 128 && myisnumber(first.unicode()))
        return number();
    // 15. an[i].
    if (c.mycmpstr(line, "a", range)) {
        const uint16_t n = c.get_buf_index(line, range, NUM_ABUFFERS);
        if (!n)
            return Next::Done;
        if (ch() != u'[')
            return error(BRACKET_ERROR);
        c.out.emit16(I_ABUFF_A);
        c.out.emit_operand16(n - 1);
        return openArgBracket();
    }
    // 16. sn[i]: a character of a string variable.
    const int start = range.location;
    if (c.mycmpstr(line, "s", range)) {
        const uint16_t n = c.get_buf_index(line, range, NUM_SBUFFERS);
        if (!n)
            return Next::Done;
        if (ch() != u'[') {
            range.location = start;
            return error(BRACKET_ERROR);
        }
        c.out.emit16(I_SBUFF_G);
        c.out.emit_operand16(n - 1);
        return openArgBracket();
    }
    // 17. A string alias with a character index.
    i = c.findAlias(c.str_alias_table, line, range);
    if (i >= 0) {
        const ALIAS &a = c.str_alias_table[size_t(i)];
        if (line.size() <= range.location + a.name.size() || line.at(range.location + a.name.size()) != u'[')
            return error(BRACKET_ERROR);
        if (a.number > NUM_SBUFFERS || (!a.number && i >= NUM_SBUFFERS))
            return error(RANGE_ERROR);
        range.location += int(a.name.size());
        c.out.emit16(a.number ? I_SBUFF_G : I_SBUFF_GA);
        c.out.emit_operand16(a.number ? uint16_t(a.number - 1) : uint16_t(i));
        return openArgBracket();
    }
    return error(NUM_ERROR);
}

bool NumCompile::varNumber(double &value)
{
    int i = c.findAlias(c.num_alias_table, line, range);
    if (i >= 0) {
        const ALIAS &a = c.num_alias_table[size_t(i)];
        range.location += int(a.name.size());
        value = a.number;
        return a.number ? true : fail(NUM_ERROR);
    }
    for (const AliasTable *table : {&c.abf_alias_table, &c.str_alias_table}) {
        i = c.findAlias(*table, line, range);
        if (i >= 0) {
            const ALIAS &a = (*table)[size_t(i)];
            range.location += int(a.name.size());
            value = a.number;
            return a.number ? true : fail(PARAM_ERROR);
        }
    }
    if (c.mycmpstr(line, "s", range)) {
        value = c.get_buf_index(line, range, NUM_SBUFFERS);
        return value != 0;
    }
    if (c.mycmpstr(line, "b", range) || c.mycmpstr(line, "BUFF", range)) {
        value = c.get_buf_index(line, range, NUM_BUFFERS);
        if (!value)
            recode_compile_error(NUM_ERROR); // a number outside the table is a numeric error here
        return value != 0;
    }
    if (c.mycmpstr(line, "a", range)) {
        value = c.get_buf_index(line, range, NUM_ABUFFERS);
        if (!value)
            recode_compile_error(NUM_ERROR); // a number outside the table is a numeric error here
        return value != 0;
    }
    return fail(PARAM_ERROR);
}

Next NumCompile::valueFunction(const ValueFunction &f)
{
    switch (f.form) {
    case FnForm::StringInParens:
        if (ch() != u'(')
            return error(BRACKET_ERROR);
        ++range.location;
        c.out.emit16(f.code);
        c.getstr(line, range);
        if (g_error)
            return Next::Done;
        skipBlanks();
        if (ch() != u')')
            return error(BRACKET_ERROR);
        ++range.location;
        return Next::Operators;
    case FnForm::ArgBracket:
        if (!requireArgBracket())
            return Next::Done;
        c.out.emit16(f.code);
        return openArgBracket();
    case FnForm::NoArgument:
        c.out.emit16(f.code);
        return Next::Operators;
    case FnForm::Arguments:
        c.out.emit16(f.code);
        return arguments(f.args) ? Next::Operators : Next::Done;
    case FnForm::Aind:
    case FnForm::Eyetrack:
        c.out.emit16(f.code);
        return argumentsWithDefaults(f.args, f.form == FnForm::Aind ? 1 : 3) ? Next::Operators : Next::Done;
    case FnForm::Pool: {
        uint16_t pool = 0;
        if (ch() >= u'1' && ch() <= u'4') {
            pool = uint16_t(ch().unicode() - '1');
            ++range.location;
        }
        c.out.emit16(f.code);
        c.out.emit_operand16(pool);
        return Next::Operators;
    }
    case FnForm::Auto: {
        const int low = atEnd() ? 0 : (ch().unicode() & 15);
        if (!low)
            return error(RANGE_ERROR);
        ++range.location;
        c.out.emit16(f.code);
        c.out.emit_operand16(uint16_t(low - 1));
        return Next::Operators;
    }
    case FnForm::StringThenArgs:
        c.out.emit16(f.code);
        c.getstr(line, range);
        if (g_error)
            return Next::Done;
        return arguments(f.args) ? Next::Operators : Next::Done;
    case FnForm::ParenArgs:
        if (ch() != u'(')
            return error(BRACKET_ERROR);
        ++range.location;
        ++brackets;
        c.out.emit16(f.code);
        return arguments(f.args) ? Next::Operators : Next::Done;
    case FnForm::Instr:
        if (ch() != u'(')
            return error(BRACKET_ERROR);
        ++range.location;
        c.out.emit16(f.code);
        c.getstr(line, range);
        if (g_error)
            return Next::Done;
        c.getstr(line, range);
        if (g_error)
            return Next::Done;
        skipBlanks();
        if (ch() != u')')
            return error(BRACKET_ERROR);
        ++range.location;
        return Next::Operators;
    case FnForm::ArraySum: {
        if (ch() != u'(')
            return error(BRACKET_ERROR);
        ++range.location;
        skipBlanks();
        if (!c.mycmpstr(line, "ABUFF", range) && !c.mycmpstr(line, "a", range))
            return error(BRACKET_ERROR);
        const uint16_t n = c.get_buf_index(line, range, NUM_ABUFFERS);
        if (!n)
            return Next::Done;
        skipBlanks();
        if (ch() != u')')
            return error(BRACKET_ERROR);
        ++range.location;
        c.out.emit16(f.code);
        c.out.emit_operand16(n - 1);
        return Next::Operators;
    }
    }
    return Next::Done;
}

bool isNumericAssignHead(const uint8_t *head)
{
    const uint16_t store = load_u16(head);
    const uint16_t op = load_u16(head + 6);
    return (store == I_BUFF_R || store == I_MBRES_R) && op >= OP_EQU && op <= OP_YEQU;
}

// A macro used as a function: its parameter assignments and its call are compiled in front of the
// assignment whose value this is (the 8-byte head is taken back and written again behind the call), and
// the value reads the macro's result. Anywhere else there is no head to take back, so taking back 8
// bytes would cut into the code of the statement: that is refused as a macro parameter error.
Next NumCompile::macroCall(const MACROS &m)
{
    const PC_P head = c.num_assign_head;
    c.num_assign_head = TCL_COMPILER::NO_ASSIGN_HEAD;
    if (head == TCL_COMPILER::NO_ASSIGN_HEAD || c.out.pc() != head + 8 || !isNumericAssignHead(c.out.code_at(head)))
        return error(MACPARM_ERROR);
    const std::vector<uint8_t> saved = c.out.take_back(head);
    c.space_break = 1;
    const MACROS macro = m; // mdest may grow while the arguments compile
    for (uint16_t k = 0; k < macro.argcnt && k < MACRO_MAX_ARGS; ++k) {
        const ARGS &arg = macro.arglist[k];
        switch (arg.type) {
        case AL_BUF:
        case AL_BUF_A:
            // The parameter assignment is a numeric assignment of its own: its value may be a macro call.
            c.num_assign_head = c.out.pc();
            c.out.emit16(I_BUFF_R);
            c.out.emitvar(arg.bp);
            c.out.emit16(OP_EQU);
            c.getnum(line, range, options);
            c.num_assign_head = TCL_COMPILER::NO_ASSIGN_HEAD;
            break;
        case AL_STR:
        case AL_STR_A:
            c.out.emit16(arg.type == AL_STR ? I_SBUFF_R : I_SBUFF_RA);
            c.out.emit_operand16(arg.sindex);
            c.out.emit16(OP_EQU);
            c.getstr(line, range);
            break;
        default:
            return error(MACPARM_ERROR);
        }
        if (g_error)
            return Next::Done;
    }
    c.out.emit16(I_MCALL);
    c.msource.push_back(LABELS{macro.label, c.out.pc(), c.cur_line});
    c.out.emit32(0);
    if (!c.out.emit_bytes(saved))
        return error(RANGE_ERROR);
    emitVariable(c, I_MBRES_ADR, make_varref(VT_SYSTEM, SV_MBRES));
    return Next::Operators;
}

int hexDigit(QChar q)
{
    const char16_t u = q.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

Next NumCompile::number()
{
    double v;
    if (line.size() - range.location >= 3 && ch() == u'0' && ch(1) == u'x') {
        // Hexadecimal: a 32-bit pattern taken as a signed integer (0xFFFFFFFF is -1). Longer numbers
        // saturate to the full pattern; whatever lies up to the end of the item is stepped over.
        uint64_t bits = 0;
        for (int k = range.location + 2; k < line.size() && hexDigit(line.at(k)) >= 0; ++k) {
            bits = bits * 16 + uint64_t(hexDigit(line.at(k)));
            if (bits > 0xFFFFFFFFu)
                bits = 0xFFFFFFFFu;
        }
        v = double(int32_t(uint32_t(bits)));
        c.skipentry(line, range);
    } else {
        // The value is read from the sign, the digits and one fraction; with spec_delim set only the
        // integer part counts. The position then steps over the number's text (skipnum).
        QByteArray text;
        int k = range.location;
        if (k < line.size() && line.at(k) == u'-')
            text += line.at(k++).toLatin1();
        while (k < line.size() && line.at(k) >= u'0' && line.at(k) <= u'9')
            text += line.at(k++).toLatin1();
        if (!c.spec_delim && k < line.size() && line.at(k) == u'.') {
            text += line.at(k++).toLatin1();
            while (k < line.size() && line.at(k) >= u'0' && line.at(k) <= u'9')
                text += line.at(k++).toLatin1();
        }
        bool ok = false;
        v = text.toDouble(&ok);
        if (!ok)
            v = 0;
        c.skipnum(line, range);
    }
    emitLiteral(c, v);
    c.last_imm = v;
    if (atEnd())
        return Next::EndCheck;
    // A literal followed by a blank ends the expression of this call, whatever space_break says.
    if (ch() == u' ') {
        ++range.location;
        return Next::EndCheck;
    }
    return Next::Operators;
}

Next NumCompile::operators()
{
    for (;;) {
        if (c.space_break && ch() == u' ')
            return Next::Done;
        while (!atEnd() && line.at(range.location) == u' ') {
            ++range.location;
            --range.length;
        }
        if (atEnd())
            return Next::EndCheck;
        const QChar op = ch();
        if (op == u')' || op == u']') {
            // Either character closes the innermost bracket, whichever opened it.
            ++range.location;
            --brackets;
            closedToZero = brackets == 0;
            if (brackets < startDepth && !splitAt)
                splitAt = c.out.pc();
            if (brackets == bfpos && (options & 8)) {
                c.out.emit16(I_BRC_CLSx);
                options &= ~8;
            } else {
                c.out.emit16(I_BRC_CLS);
            }
            if (atEnd() || (brackets == 0 && (options & 2)))
                return Next::EndCheck;
            continue;
        }
        uint16_t code = 0;
        int width = 1;
        switch (op.unicode()) {
        case '+': code = OP_PLUS; break;
        case '-': code = OP_MINUS; break;
        case '*': code = OP_MULT; break;
        case '%': code = OP_PERC; break;
        case '&': code = OP_AND; break;
        case '|': code = OP_OR; break;
        case '^': code = OP_EOR; break;
        case '/':
            if (ch(1) == u'/')
                return Next::Done;
            code = OP_DIV;
            break;
        case '<':
            if (ch(1) != u'<')
                return Next::Done;
            code = OP_LSL;
            width = 2;
            break;
        case '>':
            if (ch(1) != u'>')
                return Next::Done;
            code = OP_LSR;
            width = 2;
            break;
        case '!':
            if (ch(1) != u'>')
                return Next::Done;
            code = OP_ASR;
            width = 2;
            break;
        case ',':
            if (!closedToZero && !c.spec_delim)
                ++range.location;
            return Next::Done;
        default:
            return Next::Done;
        }
        c.out.emit16(code);
        range.location += width;
        lastop = op.unicode();
        return Next::Operand;
    }
}

// An expression may not end in an operator: the operator would be written with no operand behind it.
Next NumCompile::endCheck()
{
    if (lastop)
        fail(NUM_ERROR);
    return Next::Done;
}

// One numeric expression; splitAt (when given) receives where the interpreter will end it early.
void compileNumeric(TCL_COMPILER &c, const QString &line, LineRange &range, uint16_t options, PC_P *splitAt)
{
    // The assignment-head mark is for the outermost call that follows it, whatever becomes of it.
    struct Depth {
        TCL_COMPILER &c;
        explicit Depth(TCL_COMPILER &compiler) : c(compiler) { ++c.numexpr_depth; }
        ~Depth()
        {
            if (--c.numexpr_depth == 0)
                c.num_assign_head = TCL_COMPILER::NO_ASSIGN_HEAD;
        }
    } depth(c);
    if (range.location >= line.size())
        return compile_fail(NUM_ERROR);
    TCL_COMPILER::skip_spaces(line, range);
    if (range.location >= line.size())
        return compile_fail(NUM_ERROR);
    if (c.numexpr_depth > MAX_EXPR_DEPTH)
        return compile_fail(RANGE_ERROR);
    NumCompile call{c, line, range, options};
    call.run();
    if (splitAt)
        *splitAt = call.splitAt;
}

} // namespace

void TCL_COMPILER::getnum(const QString &line, LineRange &range, uint16_t options)
{
    compileNumeric(*this, line, range, options, nullptr);
}
