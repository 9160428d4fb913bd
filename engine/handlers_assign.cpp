// Assignment statements: numeric variables and settings through the one numeric assignment, string
// variables, single characters of a string variable, and the text settings of the run.
#include "engine/convert.h"
#include "engine/handlers.h"
#include "engine/extension.h"

namespace {

constexpr int MAX_CHAR_POSITION = 255; // s1[p] = c writes positions 1 to 255

// A 16-bit string-variable index operand; one outside the table (a damaged program) stops the run.
QString *string_target(TCL_EXECUTE &ex, PC_P &ic, QString *table)
{
    const uint16_t idx = ex.rd16(ic);
    if (ex.rterror)
        return nullptr;
    if (idx >= NUM_SBUFFERS) {
        ex.fail(RT_INDEX_ERROR);
        return nullptr;
    }
    return &table[idx];
}

// The string tail: the operator word and the string expression. Only "=" stores (the compiler writes
// nothing else); any other word still reads the expression so the run stays in step with the program.
bool read_string_tail(TCL_EXECUTE &ex, PC_P &ic, QString &value)
{
    const uint16_t op = ex.rd16(ic);
    value = ex.getstr(ic);
    return op == OP_EQU && !ex.rterror;
}

// I_BUFF_R ref op expr, I_MBRES_R ref op expr: a numeric variable, an alias's own variable, i_mbres.
void h_buff_r(TCL_EXECUTE &ex, PC_P &ic) { ex.assignVariable(ic); }

// I_BUFF_BUFF_R index op expr: numeric variable number index (1 to 1000).
void h_buff_buff_r(TCL_EXECUTE &ex, PC_P &ic)
{
    const int32_t n = trunc32(ex.getnum(ic));
    if (ex.rterror)
        return;
    if (n < 1 || n > NUM_BUFFERS) {
        ex.fail(RT_INDEX_ERROR);
        return;
    }
    ex.assign_number(buffers[n - 1], ic);
}

// I_ZDD_CURS_R ref op expr: the viewer cursor; the view follows the new value.
void h_zdd_curs_r(TCL_EXECUTE &ex, PC_P &ic)
{
    double *target = ex.rdvar(ic);
    if (ex.rterror)
        return;
    ex.assign_number(*target, ic);
    if (!ex.rterror)
        run_extensions_setting_changed(ex, I_ZDD_CURS_R);
}

// I_ZDD_GFRQ_R ref op expr: the global frequency of the recording layer's time conversions.
void h_zdd_gfrq_r(TCL_EXECUTE &ex, PC_P &ic)
{
    double *target = ex.rdvar(ic);
    if (ex.rterror)
        return;
    ex.assign_number(*target, ic);
    if (!ex.rterror)
        run_extensions_setting_changed(ex, I_ZDD_GFRQ_R);
}

// Settings with a fixed target: I_TIMEOUT_R, I_OPTIONS_R, I_AGE_R, I_RTRIG_R; op expr.
void h_timeout_r(TCL_EXECUTE &ex, PC_P &ic) { ex.assign_number(TimeOut, ic); }
void h_options_r(TCL_EXECUTE &ex, PC_P &ic) { ex.assign_number(glob_options, ic); }
void h_age_r(TCL_EXECUTE &ex, PC_P &ic) { ex.assign_number(userinfo.age, ic); }
void h_rtrig_r(TCL_EXECUTE &ex, PC_P &ic) { ex.assign_number(rtrigger, ic); }

// I_SBUFF_R index op str: string variable index + 1; I_SBUFF_RA index op str: an alias's own string.
void store_string(TCL_EXECUTE &ex, PC_P &ic, QString *table)
{
    QString *target = string_target(ex, ic, table);
    if (!target)
        return;
    QString value;
    if (read_string_tail(ex, ic, value))
        *target = value;
}
void h_sbuff_r(TCL_EXECUTE &ex, PC_P &ic) { store_string(ex, ic, sbuffers); }
void h_sbuff_ra(TCL_EXECUTE &ex, PC_P &ic) { store_string(ex, ic, sbuffersa); }

// I_SBUFF_BUFF_R index op str: string variable number index (1 to 100).
void h_sbuff_buff_r(TCL_EXECUTE &ex, PC_P &ic)
{
    const int32_t n = trunc32(ex.getnum(ic));
    if (ex.rterror)
        return;
    if (n < 1 || n > NUM_SBUFFERS) {
        ex.fail(RT_INDEX_ERROR);
        return;
    }
    QString value;
    if (read_string_tail(ex, ic, value))
        sbuffers[n - 1] = value;
}

// I_SBUFF_INDEX_R index pos op code: s<n>[pos] = code. The character is the code's low 8 bits read as
// ISO Latin-1. Inside the text it replaces the character at pos (code 0 cuts the text there), just behind
// the text it extends it, anywhere else nothing happens. The text is changed in place: a text longer than
// 255 characters keeps its tail and characters outside Latin-1 stay as they are.
void h_sbuff_index_r(TCL_EXECUTE &ex, PC_P &ic)
{
    QString *target = string_target(ex, ic, sbuffers);
    if (!target)
        return;
    const int32_t p = trunc32(ex.getnum(ic));
    ex.rd16(ic); // the operator word: always "="
    const int32_t c = trunc32(ex.getnum(ic));
    if (ex.rterror || p < 1 || p > MAX_CHAR_POSITION)
        return;
    const QChar ch(uint8_t(c & 0xFF));
    QString &s = *target;
    if (p <= s.size()) {
        if (ch.unicode() == 0)
            s.truncate(p - 1);
        else
            s[p - 1] = ch;
    } else if (p == s.size() + 1 && ch.unicode() != 0) {
        s += ch;
    }
}

// Text settings: I_MSRES_R, I_ENDLINE_R, I_FONT_R, I_USERID_R, I_DIRPATH_R, I_FEXTENS_R; op str.
void h_msres_r(TCL_EXECUTE &ex, PC_P &ic)
{
    QString v;
    if (read_string_tail(ex, ic, v))
        i_msres = v;
}
void h_endline_r(TCL_EXECUTE &ex, PC_P &ic)
{
    QString v;
    if (read_string_tail(ex, ic, v))
        ex.endline = v;
}
void h_font_r(TCL_EXECUTE &ex, PC_P &ic)
{
    QString v;
    if (!read_string_tail(ex, ic, v))
        return;
    ex.font = v;
    run_extensions_setting_changed(ex, I_FONT_R);
}
void h_userid_r(TCL_EXECUTE &ex, PC_P &ic)
{
    QString v;
    if (read_string_tail(ex, ic, v))
        userinfo.userid = v;
}
void h_dirpath_r(TCL_EXECUTE &ex, PC_P &ic)
{
    QString v;
    if (read_string_tail(ex, ic, v))
        ex.dirpath = v;
}
void h_fextens_r(TCL_EXECUTE &ex, PC_P &ic)
{
    QString v;
    if (read_string_tail(ex, ic, v))
        ex.extens = v;
}

// I_STYLE_R op str: the first matching prefix (case-sensitive) sets the style; no match is 0.
void h_style_r(TCL_EXECUTE &ex, PC_P &ic)
{
    QString v;
    if (!read_string_tail(ex, ic, v))
        return;
    static const struct {
        const char *prefix;
        int16_t value;
    } styles[] = {{"normal", 0}, {"bold", 1}, {"italic", 2}, {"outline", 8}, {"underline", 4}};
    style = 0;
    for (const auto &s : styles)
        if (v.startsWith(QLatin1String(s.prefix))) {
            style = s.value;
            break;
        }
}

// I_NFORMAT_R op width sep precision: number_format "%<w>.<p>f" and the decimal point (46 "." or 44 ",").
// The format is used through the safe formatter, so a width or precision it refuses is printed as text.
void h_nformat_r(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.rd16(ic); // the operator word: always "="
    const int16_t w = trunc16(ex.getnum(ic));
    const uint16_t sep = ex.rd16(ic);
    const int16_t p = trunc16(ex.getnum(ic));
    if (ex.rterror)
        return;
    number_delim = QChar(uint8_t(sep));
    ex.number_format = QLatin1Char('%') + QString::number(w) + QLatin1Char('.') + QString::number(p) + QLatin1Char('f');
}

} // namespace

void TCL_EXECUTE::combine_number(double &target, uint16_t op, double v)
{
    switch (op) {
    case OP_PEQU:
        target += v;
        break;
    case OP_MEQU:
        target -= v;
        break;
    case OP_DEQU:
        target /= v;
        break;
    case OP_XEQU:
        target *= v;
        break;
    case OP_YEQU: {
        // Integer remainder with the sign of the target; by 0 the result is 0. A divisor of -1 always
        // leaves 0 (the most negative 64-bit target, which NaN also becomes, has no quotient by -1).
        const int64_t a = trunc64(target), b = trunc64(v);
        target = (b == 0 || b == -1) ? 0.0 : double(a % b);
        break;
    }
    default:
        break;
    }
}

void register_assign_handlers(HandlerTable &t)
{
    t[I_BUFF_R] = h_buff_r;
    t[I_MBRES_R] = h_buff_r;
    t[I_BUFF_BUFF_R] = h_buff_buff_r;
    t[I_ZDD_CURS_R] = h_zdd_curs_r;
    t[I_ZDD_GFRQ_R] = h_zdd_gfrq_r;
    t[I_TIMEOUT_R] = h_timeout_r;
    t[I_OPTIONS_R] = h_options_r;
    t[I_AGE_R] = h_age_r;
    t[I_RTRIG_R] = h_rtrig_r;
    t[I_SBUFF_R] = h_sbuff_r;
    t[I_SBUFF_RA] = h_sbuff_ra;
    t[I_SBUFF_BUFF_R] = h_sbuff_buff_r;
    t[I_SBUFF_INDEX_R] = h_sbuff_index_r;
    t[I_MSRES_R] = h_msres_r;
    t[I_ENDLINE_R] = h_endline_r;
    t[I_FONT_R] = h_font_r;
    t[I_USERID_R] = h_userid_r;
    t[I_DIRPATH_R] = h_dirpath_r;
    t[I_FEXTENS_R] = h_fextens_r;
    t[I_STYLE_R] = h_style_r;
    t[I_NFORMAT_R] = h_nformat_r;
}
