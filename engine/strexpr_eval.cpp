// The string evaluator: reads a compiled string expression (items joined by OP_SPLUS) and builds its text
// from left to right. An item outside its range cuts the text short (TCL_EXECUTE::cutText): the evaluator
// returns the text built so far, behind the whole expression, so that the statement completes with it and
// reads its other operands where they stand; the run then stops at the main loop's next test. Any other
// failure sets rterror and the evaluator returns at once.
#include "engine/TCL_EXECUTE.h"
#include "engine/convert.h"
#include "engine/extension.h"
#include "engine/paths.h"
#include "engine/safe_format.h"
#include "engine/string_functions.h"
#include "engine/string_items.h"
#include "engine/text_files.h"
#include "engine/xls_layer.h"

#include <array>
#include <utility>

namespace {

// A 16-bit table index operand; one outside the table (a damaged program) stops the run.
bool read_index(TCL_EXECUTE &ex, PC_P &ic, int size, uint16_t &idx)
{
    idx = ex.rd16(ic);
    if (ex.rterror)
        return false;
    if (idx >= size) {
        ex.fail(RT_INDEX_ERROR);
        return false;
    }
    return true;
}

// Line `line` of the text file at path (FileStr numbers the lines negatively to keep them whole).
bool read_file_line(TCL_EXECUTE &ex, const QString &path, int32_t line, QString &text)
{
    const std::optional<QString> read = FileStr(line == INT32_MIN ? line : -line, ex.ConstructPath(path));
    text = read.value_or(QString());
    return read.has_value();
}

// Appends a stored text: the first text of an expression is shared with its store instead of copied.
void append_text(QString &out, const QString &text)
{
    if (text.isEmpty())
        return;
    if (out.isEmpty())
        out = text;
    else
        out += text;
}

// One item: appends its text to out and returns true, or returns false for a code that is no string item.
bool append_item(TCL_EXECUTE &ex, uint16_t code, PC_P &ic, QString &out)
{
    uint16_t idx = 0;
    switch (code) {
    // I_IMMS index: string-table entry index.
    case I_IMMS:
        if (read_index(ex, ic, NUM_STRINGS, idx))
            append_text(out, std::as_const(ex.program.strings)[idx]);
        return true;
    // I_SBUFF_A index: string variable index + 1.
    case I_SBUFF_A:
        if (read_index(ex, ic, NUM_SBUFFERS, idx))
            append_text(out, sbuffers[idx]);
        return true;
    // I_SBUFF_AA index: the alias's own string variable.
    case I_SBUFF_AA:
        if (read_index(ex, ic, NUM_SBUFFERS, idx))
            append_text(out, sbuffersa[idx]);
        return true;
    // I_SBUFF_BUFF_S expr: string variable number expr (1 to 100).
    case I_SBUFF_BUFF_S: {
        const int32_t n = trunc32(ex.getnum(ic));
        if (ex.rterror)
            return true;
        if (n < 1 || n > NUM_SBUFFERS)
            ex.cutText();
        else
            out += sbuffers[n - 1];
        return true;
    }
    // I_SBUFF_IA index expr: character expr (1-based) of a string variable.
    case I_SBUFF_IA: {
        if (!read_index(ex, ic, NUM_SBUFFERS, idx))
            return true;
        const double position = ex.getnum(ic);
        if (ex.rterror)
            return true;
        const QString &s = sbuffers[idx];
        const qsizetype at = char_index(s, position);
        if (at < 0)
            ex.cutText();
        else
            out += s[at];
        return true;
    }
    // I_IMMFS index expr: the number formatted with the literal "#fmt" (without its '#').
    case I_IMMFS: {
        if (!read_index(ex, ic, NUM_STRINGS, idx))
            return true;
        const double v = ex.getnum(ic);
        append_safe_format_double(out, std::as_const(ex.program.strings)[idx], v);
        return true;
    }
    case I_GPATH_A:
        out += globalpath;
        return true;
    case I_HPATH_A:
        out += ex.homepath;
        return true;
    case I_MSRES_A:
        out += i_msres;
        return true;
    case I_USERID_A:
        out += userinfo.userid;
        return true;
    case I_USERSC1_A:
        out += userinfo.subcode1;
        return true;
    case I_USERSC2_A:
        out += userinfo.subcode2;
        return true;
    case I_USERSN_A:
        out += userinfo.vname;
        return true;
    case I_USERNM_A:
        out += userinfo.nname;
        return true;
    case I_TAB_A:
        out += u'\t';
        return true;
    case I_CR_A:
        out += u'\r';
        return true;
    case I_LF_A:
        out += u'\n';
        return true;
    case I_CTIME_A:
        ex.UpdateTime();
        out += QString::asprintf("%02d:%02d:%02d", rt_hour, rt_mins, rt_secs);
        return true;
    case I_CDATE_A:
        ex.UpdateTime();
        out += QString::asprintf("%02d-%02d-%02d", rt_day, rt_month, rt_year);
        return true;
    case I_ENDLINE_A:
        out += ex.endline;
        return true;
    case I_FONT_A:
        out += ex.font;
        return true;
    case I_DIRPATH_A:
        out += ex.dirpath;
        return true;
    case I_FEXTENS_A:
        out += ex.extens;
        return true;
    // I_DTEXT expr: text item expr (1 to 512); sets weight.
    case I_DTEXT: {
        const int32_t n = trunc32(ex.getnum(ic));
        if (ex.rterror)
            return true;
        if (n < 1 || n > NUM_DTEXT || (dtext[n - 1].text.isNull() && !dtext_emptied)) {
            ex.cutText();
            return true;
        }
        out += dtext[n - 1].text;
        weight = dtext[n - 1].weight;
        return true;
    }
    // I_NUMSTRX fmt expr; I_NUMSTR fmt expr ("auto" gives the adaptive form).
    case I_NUMSTRX: {
        const QString fmt = ex.getstr(ic);
        const double v = ex.getnum(ic);
        out += safe_format_int(fmt, trunc32(v));
        return true;
    }
    case I_NUMSTR: {
        const QString fmt = ex.getstr(ic);
        const double v = ex.getnum(ic);
        if (fmt == QLatin1String("auto"))
            out += NumberForm(v);
        else
            append_safe_format_double(out, fmt, v);
        return true;
    }
    // I_SELECT mode opt1 opt2: a file panel's choice; the empty text when the user cancels.
    case I_SELECT: {
        const int32_t mode = trunc32(ex.getnum(ic));
        const QString o1 = ex.getstr(ic);
        const QString o2 = ex.getstr(ic);
        if (!ex.rterror)
            out += ex.SelectFile(mode, o1, o2);
        return true;
    }
    // I_FILESTR path line: line `line` of a text file.
    case I_FILESTR: {
        const QString path = ex.getstr(ic);
        const int32_t line = trunc32(ex.getnum(ic));
        if (ex.rterror)
            return true;
        QString text;
        if (!read_file_line(ex, path, line, text))
            ex.fail(RT_FILE_ERROR);
        else
            out += text;
        return true;
    }
    // I_XLSS_A row col, I_XLSXS_A row col: a cell's text.
    case I_XLSS_A:
    case I_XLSXS_A: {
        const int32_t r = trunc32(ex.getnum(ic));
        const int32_t c = trunc32(ex.getnum(ic));
        if (ex.rterror)
            return true;
        if (r < 1 || r > XLS_MAX_ROW || c < 1 || c > XLS_MAX_COL)
            ex.cutText();
        else
            out += get_xls(code, r - 1, c - 1);
        return true;
    }
    case I_XLSN_A:
        out += xls_sheetname_text();
        return true;
    case I_XLSXN_A: // the .xlsx layer's sheet has no name
        return true;
    case I_MS2HMS:
        out += ms_to_hms(trunc32(ex.getnum(ic)));
        return true;
    case I_FSTR_A:
        out += unescape_script_text(ex.getstr(ic));
        return true;
    case I_IFSTR_A:
        out += escape_script_text(ex.getstr(ic));
        return true;
    // I_STRTOK_A text sep selector.
    case I_STRTOK_A: {
        const QString t = ex.getstr(ic);
        const QString d = ex.getstr(ic);
        const double n = ex.getnum(ic);
        out += strtok_select(t, d, n);
        return true;
    }
    // I_STRTOKL_A file sep line selector: token selection on one line of a text file.
    case I_STRTOKL_A: {
        const QString path = ex.getstr(ic);
        const QString d = ex.getstr(ic);
        const int32_t line = trunc32(ex.getnum(ic));
        const double n = ex.getnum(ic);
        if (ex.rterror)
            return true;
        QString text;
        if (!read_file_line(ex, path, line, text))
            ex.fail(RT_FILE_ERROR);
        else
            out += strtok_select(text, d, n);
        return true;
    }
    default:
        return false;
    }
}

// The operands of every string item in program order ('i' a 16-bit table index, 'n' a numeric expression,
// 's' a string expression); none for a code that is no string item.
const char *item_operand_order(uint16_t code)
{
    static const std::array<const char *, OPCODE_COUNT> orders = [] {
        std::array<const char *, OPCODE_COUNT> t{};
        for (const NamedStringItem &it : named_string_items)
            t[it.code] = string_operand_order(it.operands);
        // The items without a name: literals, string variables and aliases, the pool item.
        t[I_IMMS] = t[I_SBUFF_A] = t[I_SBUFF_AA] = "i";
        t[I_IMMFS] = t[I_SBUFF_IA] = "in";
        t[I_SBUFF_BUFF_S] = "n";
        t[I_POOLSTR_A] = "";
        return t;
    }();
    return code < OPCODE_COUNT ? orders[code] : nullptr;
}

// Whether the code at ic is the "+" that joins another item; steps over it when it is.
bool joins_another(const TCL_EXECUTE &ex, PC_P &ic)
{
    if (ic > PBUFF_SIZE - 2 || load_u16(ex.program.pbuff.get() + ic) != OP_SPLUS)
        return false;
    ic += 2;
    return true;
}

// The rest of an expression cut short: its items are stepped over without their effects (no file panel,
// entry dialog or pool draw, no text) and only their numeric operands are evaluated, since nothing
// else tells where they end. Leaves ic behind the expression, or where an error stopped the reading.
void skip_items(TCL_EXECUTE &ex, PC_P &ic)
{
    do {
        const PC_P at = ic;
        const char *order = item_operand_order(ex.rd16(ic));
        if (ex.rterror)
            return;
        if (!order) {
            ic = at; // not a string item: left for the caller
            return;
        }
        for (; *order; ++order) {
            if (*order == 'i')
                ex.rd16(ic);
            else if (*order == 'n')
                ex.getnum(ic);
            else
                skip_items(ex, ic);
            if (ex.rterror)
                return;
        }
    } while (joins_another(ex, ic));
}

} // namespace

QString TCL_EXECUTE::getstr(PC_P &ic)
{
    QString result;
    const uint32_t cuts = text_cuts;
    for (;;) {
        const PC_P at = ic;
        const uint16_t code = rd16(ic);
        if (rterror)
            return result;
        // A subsystem's item comes first: it takes over the engine's stand-in for the same code.
        const StringItemHandler item = code < OPCODE_COUNT ? string_items()[code] : nullptr;
        if (item)
            item(*this, ic, result);
        else if (!append_item(*this, code, ic, result)) {
            ic = at; // not a string item: left for the caller
            return result;
        }
        if (rterror)
            return result;
        const bool more = joins_another(*this, ic);
        // An item cut the text short (itself or an expression inside it): the rest adds nothing.
        if (text_cuts != cuts) [[unlikely]] {
            if (more)
                skip_items(*this, ic);
            return result;
        }
        if (!more)
            return result;
    }
}

bool TCL_EXECUTE::getcmpargs(uint16_t code, const QString &a, const QString &b)
{
    // A text that was never set and the empty text are equal.
    const bool equal = a.isEmpty() ? b.isEmpty() : a == b;
    return code == CMP_EQ ? equal : !equal;
}
