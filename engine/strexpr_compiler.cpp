// The string-expression compiler: items (literals, string variables, aliases, a string macro call, the
// string functions and system strings) joined by "+", read straight from the source line.
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/keyword_match.h"
#include "engine/string_functions.h"
#include "engine/string_items.h"

#include <vector>

namespace {

bool only_blanks_left(const QString &line, const LineRange &range)
{
    for (int i = range.location; i < line.size(); ++i)
        if (line.at(i) != u' ')
            return false;
    return true;
}

} // namespace

// Compiles one item; false when no item form stands at the position (g_error untouched).
bool TCL_COMPILER::compile_str_item(const QString &line, LineRange &range, PC_P head)
{
    // 1. A literal.
    if (char_at(line, range) == u'"')
        return compile_str_literal(line, range), true;

    // 2. SBUFF[index], SBUFFn, SBUFFn[position].
    if (mycmpstr(line, "SBUFF", range)) {
        if (at_line_end(line, range) || char_at(line, range) == u'[') {
            out.emit16(I_SBUFF_BUFF_S);
            if (char_at(line, range) == u'[')
                ++range.location;
            getnum(line, range, 6);
            return true;
        }
        compile_numbered_string(line, range);
        return true;
    }

    // 3. A string alias: the whole item must be its name.
    const QString item = FindItemLength(line, range);
    if (!item.isEmpty()) {
        for (size_t i = 0; i < str_alias_table.size(); ++i) {
            const ALIAS &a = str_alias_table[i];
            if (a.name != item)
                continue;
            range.location += int(a.name.size());
            if (a.number) {
                out.emit16(I_SBUFF_A);
                out.emit_operand16(uint16_t(a.number - 1));
            } else {
                out.emit16(I_SBUFF_AA);
                out.emit_operand16(uint16_t(i));
            }
            return true;
        }
    }

    // 4. A string macro call.
    for (const MACROS &m : mdest) {
        LineRange probe = range;
        if (m.label.isEmpty() || !mycmpstr(line, m.label, probe))
            continue;
        range = probe;
        compile_str_macro_call(line, range, m, head);
        return true;
    }

    // 5. The string functions and system strings.
    static const KeywordIndex string_item_names = [] {
        std::vector<const char *> names;
        for (const NamedStringItem &it : named_string_items)
            names.push_back(it.name);
        return KeywordIndex(std::move(names), false);
    }();
    if (const int k = string_item_names.match(line, range.location); k >= 0) {
        out.emit16(named_string_items[k].code);
        compile_str_item_operands(line, range, int(named_string_items[k].operands));
        return true;
    }

    // 6. s<n>, s<n>[position].
    if (mycmpstr(line, "s", range)) {
        compile_numbered_string(line, range);
        return true;
    }
    return false;
}

// The number behind SBUFF or s: the variable (I_SBUFF_A) or, with "[" right behind, one character of it.
void TCL_COMPILER::compile_numbered_string(const QString &line, LineRange &range)
{
    const uint16_t n = get_buf_index(line, range, NUM_SBUFFERS);
    if (g_error)
        return;
    if (char_at(line, range) == u'[') {
        out.emit16(I_SBUFF_IA);
        out.emit_operand16(uint16_t(n - 1));
        ++range.location;
        getnum(line, range, 6);
        return;
    }
    out.emit16(I_SBUFF_A);
    out.emit_operand16(uint16_t(n - 1));
}

// Stores a literal's text (escapes replaced) at the next free entry of the string table and returns its
// index; a full table is STR_ERROR and nothing is stored (the statement then reports STRTAB_ERROR).
uint16_t TCL_COMPILER::store_str_literal(const QString &text)
{
    if (strcount >= NUM_STRINGS) {
        string_table_full = true;
        compile_fail(STR_ERROR);
        return 0;
    }
    const uint16_t idx = strcount++;
    out.set_string(idx, unescape_script_text(text));
    // A program holds at most NUM_STRINGS - 2 literals: the one that takes the last entry ends the
    // compilation.
    if (strcount > NUM_STRINGS - 1) {
        string_table_full = true;
        compile_fail(STR_ERROR);
    }
    return idx;
}

void TCL_COMPILER::compile_str_literal(const QString &line, LineRange &range)
{
    const int open = range.location;
    const qsizetype close = line.indexOf(u'"', open + 1);
    if (close < 0) {
        compile_fail(STR_ERROR);
        return;
    }
    const QString text = line.mid(open + 1, close - open - 1);
    range.location = int(close + 1);
    if (text == QLatin1String("###")) {
        out.emit16(I_POOLSTR_A);
        return;
    }
    if (text.size() >= 2 && text.at(0) == u'#') {
        // The format takes its table entry before the number is compiled, so a literal inside the number
        // (STRNUM("1")) gets an entry of its own instead of overwriting the format.
        out.emit16(I_IMMFS);
        const PC_P slot = out.pc();
        out.emit_operand16(0);
        const uint16_t idx = store_str_literal(text.mid(1));
        if (g_error)
            return;
        out.patch16(slot, idx);
        getnum(line, range, 0);
        return;
    }
    out.emit16(I_IMMS);
    const PC_P slot = out.pc();
    out.emit_operand16(0);
    const uint16_t idx = store_str_literal(text);
    out.patch16(slot, idx);
}

// A string macro used as a function: its parameters are assigned and the macro is called as statements of
// their own, then the assignment's head is written again with I_MSRES_A as the first item of its value.
void TCL_COMPILER::compile_str_macro_call(const QString &line, LineRange &range, const MACROS &m, PC_P head)
{
    // Anywhere else than first in the value of a string assignment there is no head to move behind the
    // call: the macro cannot be used there.
    if (head == NO_ASSIGN_HEAD || head > out.pc()) {
        compile_fail(STR_ERROR);
        return;
    }
    const std::vector<uint8_t> saved = out.take_back(head);
    space_break = 1;
    for (uint16_t k = 0; k < m.argcnt && k < MACRO_MAX_ARGS; ++k) {
        compile_macro_argument(m.arglist[k], line, range);
        if (g_error)
            return;
    }
    out.emit16(I_MCALL);
    msource.push_back(LABELS{m.label, out.pc(), cur_line});
    out.emit32(0);
    for (size_t i = 0; i + 1 < saved.size(); i += 2)
        out.emit16(load_u16(saved.data() + i));
    out.emit16(I_MSRES_A);
}

void TCL_COMPILER::compile_str_item_operands(const QString &line, LineRange &range, int kind)
{
    // "(" after blanks, else BRACKET_ERROR.
    auto open_paren = [&]() {
        skip_spaces(line, range);
        if (char_at(line, range) != u'(') {
            compile_fail(BRACKET_ERROR);
            return false;
        }
        ++range.location;
        return true;
    };
    // The last numeric argument inside parentheses ends at the closing ")", counted as an open bracket.
    // It stops there (options 2), so that "+" behind the function's ")" joins the next string item; read
    // on as a numeric operator it made NUMSTR(...) + "text" a compile error unless a blank and the
    // assignment's space_break happened to end the number first.
    auto last_num_in_paren = [&]() {
        ++brackets;
        getnum(line, range, 2);
    };

    switch (StringOperands(kind)) {
    case StringOperands::None:
        return;
    case StringOperands::Index:
        skip_spaces(line, range);
        if (!at_line_end(line, range)) {
            if (char_at(line, range) != u'[') {
                compile_fail(BRACKET_ERROR);
                return;
            }
            ++range.location;
        }
        getnum(line, range, 6);
        return;
    case StringOperands::FormatParen:
        if (!open_paren())
            return;
        getstr(line, range);
        if (!g_error)
            last_num_in_paren();
        return;
    case StringOperands::NumParen:
        if (open_paren())
            last_num_in_paren();
        return;
    case StringOperands::StrParen:
        if (char_at(line, range) != u'(') {
            compile_fail(BRACKET_ERROR);
            return;
        }
        ++range.location;
        getstr(line, range);
        if (g_error)
            return;
        if (char_at(line, range) != u')') {
            compile_fail(BRACKET_ERROR);
            return;
        }
        ++range.location;
        return;
    case StringOperands::StrtokParen:
    case StringOperands::StrtoklParen:
        if (!open_paren())
            return;
        getstr(line, range);
        if (!g_error)
            getstr(line, range);
        // STRTOKL's line number stands between the separator and the selector.
        if (!g_error && StringOperands(kind) == StringOperands::StrtoklParen)
            getnum(line, range, 0);
        if (!g_error)
            last_num_in_paren();
        return;
    case StringOperands::Select:
        getnum(line, range, 0);
        if (!g_error)
            getoptstr(line, range);
        if (!g_error)
            getoptstr(line, range);
        return;
    case StringOperands::FileStr:
        getoptstr(line, range);
        if (!g_error)
            getnum(line, range, 0);
        return;
    case StringOperands::TwoNum:
        getnum(line, range, 0);
        if (!g_error)
            getnum(line, range, 0);
        return;
    case StringOperands::Gstr:
        getstr(line, range);
        if (!g_error)
            getnum(line, range, 0);
        if (!g_error)
            getnum(line, range, 0);
        if (!g_error)
            getstr(line, range);
        return;
    }
}

void TCL_COMPILER::getstr(const QString &line, LineRange &range)
{
    // Only the outermost expression of an assignment's value may begin with a macro call.
    const PC_P head = str_assign_head;
    str_assign_head = NO_ASSIGN_HEAD;

    if (at_line_end(line, range) || only_blanks_left(line, range)) {
        compile_fail(STR_ERROR);
        return;
    }
    bool first = true;
    for (;;) {
        skip_spaces(line, range);
        if (at_line_end(line, range))
            return;
        if (!compile_str_item(line, range, first ? head : NO_ASSIGN_HEAD)) {
            compile_fail(STR_ERROR);
            return;
        }
        if (g_error)
            return;
        first = false;
        skip_spaces(line, range);
        if (at_line_end(line, range))
            return;
        const QChar c = line.at(range.location);
        if (c == u'+') {
            out.emit16(OP_SPLUS);
            ++range.location;
            if (only_blanks_left(line, range)) {
                compile_fail(STR_ERROR);
                return;
            }
            continue;
        }
        if (c == u',')
            ++range.location;
        return;
    }
}
