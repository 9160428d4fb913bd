// Preparation of the script text and the script's own names: include files pasted into the text, comments,
// label definitions, macro definitions and calls, and the three alias tables. The label and macro targets
// recorded during the pass are filled in at its end.
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/paths.h"
#include "engine/script_file.h"

#include <QCoreApplication>

#include <algorithm>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

int count_line_feeds(QStringView text)
{
    return int(text.count(u'\n'));
}

// The 1-based line of character index at in text.
int line_of(const QString &text, qsizetype at)
{
    return count_line_feeds(QStringView(text).left(at)) + 1;
}

// The text between the first two double quotes of line; throws when the line has fewer than two.
QString quoted_name(const QString &line, const char *what)
{
    const qsizetype open = line.indexOf(u'"');
    const qsizetype close = open < 0 ? -1 : line.indexOf(u'"', open + 1);
    if (close < 0)
        throw TCL_COMPILER::CompileException(std::string(what) + " line without a name in double quotes");
    return line.mid(open + 1, close - open - 1);
}

} // namespace

void TCL_COMPILER::normalise_line_ends(QString &text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
}

bool TCL_COMPILER::expand_includes(QString &text)
{
    IncludeFiles &inc = out.includes();
    inc.subfnum = 0;
    inc.offsetlines = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype match = text.indexOf(QLatin1String("INCLUDE"), from, Qt::CaseInsensitive);
        if (match < 0)
            return true;
        const qsizetype lf = text.indexOf(u'\n', match);
        if (lf < 0)
            return true; // an INCLUDE on the last line without a line feed is not expanded
        const QString include_line = text.mid(match, lf - match);
        const QStringList pieces = include_line.split(u'"');
        if (pieces.size() < 2) {
            lines.assign(include_line); // the line the exception report shows
            cur_line = 0;
            throw CompileException("INCLUDE line without a file name in double quotes");
        }
        const QString name = pieces.at(1);
        if (inc.subfnum >= NUM_SUBFILES) {
            compile_fail(RANGE_ERROR);
            err_line = line_of(text, match);
            return false;
        }
        SUBFILE &sf = inc.subfiles[inc.subfnum];
        sf = SUBFILE{};
        sf.sfile = name;
        sf.location = int32_t(lf + 1);
        sf.length = int32_t(include_line.size());
        QString content;
        if (!read_include_text(ConstructIncludePath(name, interpreter->homepath), content)) {
            compile_fail(SUBFILE_ERROR);
            err_name = name;
            err_line = line_of(text, match);
            return false;
        }
        sf.lines = count_line_feeds(content);
        inc.offsetlines += sf.lines;
        text.insert(lf + 1, content);
        sf.startline = count_line_feeds(QStringView(text).left(lf + 1)) + 1;
        ++inc.subfnum;
        // INCLUDE lines inside the pasted file are not expanded.
        from = lf + 1 + content.size() - 1;
        if (from < lf + 1)
            from = lf + 1;
    }
}

void SourceLines::assign(const QString &text)
{
    text_ = text;
    starts_.clear();
    starts_.reserve(size_t(text.count(u'\n')) + 1);
    starts_.push_back(0);
    for (qsizetype lf = text.indexOf(u'\n'); lf >= 0; lf = text.indexOf(u'\n', lf + 1))
        starts_.push_back(lf + 1);
}

void SourceLines::clear()
{
    text_.clear();
    starts_.clear();
    starts_.shrink_to_fit();
}

void TCL_COMPILER::macro_prepass(const SourceLines &all)
{
    for (cur_line = 0; cur_line < all.size(); ++cur_line) {
        // Only a line whose first word is MACRO is made a string of its own.
        const QStringView view = all.view(cur_line);
        qsizetype first = 0;
        while (first < view.size() && view[first] == u' ')
            ++first;
        if (!view.mid(first).startsWith(u"MACRO"))
            continue;
        const QString line = view.toString();
        LineRange r{0, int(line.size())};
        skip_spaces(line, r);
        if (!mycmpstr(line, "MACRO", r))
            continue;
        const QString name = quoted_name(line, "MACRO");
        bool registered = false;
        for (const MACROS &m : mdest)
            registered = registered || m.label == name;
        if (registered)
            continue;
        if (mdest.size() >= size_t(NUM_LABELS)) {
            compile_fail(RANGE_ERROR); // reported at this MACRO line: cur_line stays on it
            return;
        }
        MACROS m;
        m.label = name;
        // Parameters of the numbered forms are known before the definition is compiled, so a call above
        // the definition assigns its arguments too. Aliases are not declared yet at this point: a macro
        // with an alias parameter can only be called below its definition.
        const uint16_t saved = g_error;
        const int second = int(line.indexOf(u'"', line.indexOf(u'"') + 1));
        const bool known = parse_macro_params(line, second + 1, m);
        g_error = saved;
        if (!known)
            m.argcnt = 0;
        macro_params_known.push_back(known);
        mdest.push_back(m);
    }
}

int TCL_COMPILER::find_macro(const QString &line, LineRange &r) const
{
    for (size_t i = 0; i < mdest.size(); ++i) {
        if (mdest[i].label.isEmpty())
            continue; // an empty name would take every statement
        if (mycmpstr(line, mdest[i].label, r))
            return int(i);
    }
    return -1;
}

int TCL_COMPILER::match_alias(const AliasTable &table, const QString &line, LineRange &r) const
{
    const int i = findAlias(table, line, r);
    if (i >= 0)
        r.location += int(table[size_t(i)].name.size());
    return i;
}

uint32_t TCL_COMPILER::num_alias_ref(int i) const
{
    const ALIAS &a = num_alias_table[size_t(i)];
    return a.number ? make_varref(VT_BUFFERS, a.number - 1u) : make_varref(VT_ALIAS_BUFFERS, uint32_t(i));
}

bool TCL_COMPILER::add_alias(AliasTable &table, const QString &name, int n, int maxn, int storage)
{
    if (chkalias(table, name)) {
        compile_fail(DUPDEF_ERROR);
        return false;
    }
    // An alias without a number owns the storage at its table position, which must exist.
    if (n < 0 || n > maxn || (n == 0 && table.size() >= size_t(storage))) {
        compile_fail(RANGE_ERROR);
        return false;
    }
    table.push_back(ALIAS{name, uint16_t(n)});
    return true;
}

bool TCL_COMPILER::compile_macro_params(const MACROS &m, const QString &line, LineRange &r)
{
    space_break = 1;
    for (int i = 0; i < m.argcnt; ++i) {
        if (!compile_macro_argument(m.arglist[size_t(i)], line, r))
            return false;
        if (g_error) {
            // The program buffer running full stays a range error; everything else is the argument's fault.
            if (g_error != RANGE_ERROR || out.pc() + 8 < PBUFF_SIZE)
                recode_compile_error(MACPARM_ERROR);
            return false;
        }
    }
    return true;
}

bool TCL_COMPILER::compile_macro_argument(const ARGS &a, const QString &line, LineRange &r)
{
    switch (a.type) {
    case AL_BUF:
    case AL_BUF_A:
        out.emit16(I_BUFF_R);
        out.emitvar(a.bp);
        out.emit16(OP_EQU);
        getnum(line, r, 0);
        return true;
    case AL_STR:
    case AL_STR_A:
        out.emit16(a.type == AL_STR ? I_SBUFF_R : I_SBUFF_RA);
        out.emit_operand16(a.sindex);
        out.emit16(OP_EQU);
        getstr(line, r);
        return true;
    default:
        compile_fail(MACPARM_ERROR);
        return false;
    }
}

bool TCL_COMPILER::emit_macro_call(const MACROS &m)
{
    if (msource.size() >= size_t(NUM_LABELS)) {
        compile_fail(RANGE_ERROR);
        return false;
    }
    if (!out.emit16(I_MCALL))
        return false;
    const PC_P slot = out.pc();
    if (!out.emit32(slot))
        return false;
    msource.push_back(LABELS{m.label, slot, cur_line});
    return true;
}

bool TCL_COMPILER::parse_macro_params(const QString &line, int from, MACROS &m)
{
    m.argcnt = 0;
    LineRange pr{from, int(line.size())};
    // BUFFn, bn, SBUFFn and sn name the variable by its number, pr on the number; false after g_error.
    ARGS a;
    auto numbered = [&](bool string) {
        const uint16_t n = get_buf_index(line, pr, string ? NUM_SBUFFERS : NUM_BUFFERS);
        if (g_error)
            return false;
        a = string ? ARGS{AL_STR, 0, uint16_t(n - 1)} : ARGS{AL_BUF, make_varref(VT_BUFFERS, n - 1u), 0};
        return true;
    };
    for (;;) {
        skip_spaces(line, pr);
        while (pr.location < line.size() && line.at(pr.location) == u'\t')
            ++pr.location;
        if (pr.location >= line.size() || mycmpstr(line, "//", pr))
            return true;
        a = ARGS{};
        int i;
        if (mycmpstr(line, "BUFF", pr)) {
            if (!numbered(false))
                return false;
        } else if (mycmpstr(line, "SBUFF", pr)) {
            if (!numbered(true))
                return false;
        } else if ((i = match_alias(num_alias_table, line, pr)) >= 0) {
            a = ARGS{AL_BUF_A, num_alias_ref(i), 0};
        } else if ((i = match_alias(str_alias_table, line, pr)) >= 0) {
            const uint16_t n = str_alias_table[size_t(i)].number;
            a = n ? ARGS{AL_STR, 0, uint16_t(n - 1)} : ARGS{AL_STR_A, 0, uint16_t(i)};
        } else if (mycmpstr(line, "b", pr)) {
            if (!numbered(false))
                return false;
        } else if (mycmpstr(line, "s", pr)) {
            if (!numbered(true))
                return false;
        } else {
            // A parameter of no known form would stop the list from moving on.
            compile_fail(MACPARM_ERROR);
            return false;
        }
        if (m.argcnt >= MACRO_MAX_ARGS) {
            compile_fail(MACPARM_ERROR);
            return false;
        }
        m.arglist[size_t(m.argcnt++)] = a;
    }
}

bool TCL_COMPILER::prepare_statement(const QString &line, LineRange &r)
{
    // Comments: "//" skips the line; "/*" and "*/" switch comment mode, which lasts across lines.
    if (comment_mode) {
        if (mycmpstr(line, "*/", r))
            comment_mode = false;
        return true;
    }
    if (mycmpstr(line, "//", r))
        return true;
    if (mycmpstr(line, "/*", r)) {
        comment_mode = true;
        return true;
    }
    if (mycmpstr(line, "*/", r))
        return true;

    // A label stands at the line's very first character and takes the whole line.
    if (line.at(0) == u':') {
        const qsizetype sp = line.indexOf(u' ');
        const QString label = sp < 0 ? line : line.left(sp);
        if (chklabel(label)) {
            compile_fail(DUPLAB_ERROR);
            return true;
        }
        if (ldest.size() >= size_t(NUM_LABELS)) {
            compile_fail(RANGE_ERROR);
            return true;
        }
        ldest.push_back(LABELS{label, out.pc(), cur_line});
        return true;
    }

    if (mycmpstr(line, "INCLUDE", r))
        return true;

    if (mycmpstr(line, "MACRO", r)) {
        if (macro_open) {
            // Definitions do not nest: a second MACRO would leave the first one's skip target unwritten.
            compile_fail(SYN_ERROR);
            return true;
        }
        const QString name = quoted_name(line, "MACRO");
        const qsizetype second = line.indexOf(u'"', line.indexOf(u'"') + 1);
        if (!out.emit16(I_MACRO))
            return true;
        macro_slot = out.pc();
        if (!out.emit32(macro_slot))
            return true;
        macro_open = true;
        macro_line = cur_line;
        MACROS *m = nullptr;
        for (MACROS &cand : mdest)
            if (cand.label == name) {
                m = &cand;
                break;
            }
        if (!m)
            return true; // not registered (a tab before MACRO): compiled, skipped at run time, never called
        m->pc = out.pc();
        m->argcnt = 0;
        if (parse_macro_params(line, int(second + 1), *m))
            macro_params_known[size_t(m - mdest.data())] = true;
        return true;
    }

    if (mycmpstr(line, "ENDM", r)) {
        if (!macro_open) {
            compile_fail(SYN_ERROR); // an ENDM without its MACRO has no skip target to fill in
            return true;
        }
        if (!out.emit16(I_ENDM))
            return true;
        out.patch32(macro_slot, out.pc());
        macro_open = false;
        return true;
    }

    const int mi = find_macro(line, r);
    if (mi >= 0) {
        const MACROS m = mdest[size_t(mi)];
        if (!macro_params_known[size_t(mi)]) {
            compile_fail(MACPARM_ERROR); // called above a definition whose parameters name aliases
            return true;
        }
        if (compile_macro_params(m, line, r))
            emit_macro_call(m);
        return true;
    }

    struct AliasDef {
        const char *keyword;
        AliasTable TCL_COMPILER::*table;
        int maxn;
        int storage;
    };
    static const AliasDef defs[] = {
        {"DFB:", &TCL_COMPILER::num_alias_table, NUM_BUFFERS, NUM_BUFFERS},
        {"DFA:", &TCL_COMPILER::abf_alias_table, NUM_ABUFFERS, NUM_ABUFFERS},
        {"DFS:", &TCL_COMPILER::str_alias_table, NUM_SBUFFERS, NUM_SBUFFERS},
    };
    for (const AliasDef &d : defs) {
        if (!mycmpstr(line, d.keyword, r))
            continue;
        const QString name = quoted_name(line, d.keyword);
        if (name.isEmpty()) {
            compile_fail(SYN_ERROR); // an alias without a name would take every statement
            return true;
        }
        add_alias(this->*d.table, name, chk_noption(line), d.maxn, d.storage);
        return true;
    }
    return false;
}

bool TCL_COMPILER::declare_implicit_alias(const QString &line, LineRange &r)
{
    const qsizetype end_name = [&] {
        qsizetype i = r.location;
        while (i < line.size() && line.at(i) != u' ' && line.at(i) != u'=')
            ++i;
        return i;
    }();
    QString name = line.mid(r.location, end_name - r.location);
    name.remove(u' ');
    name.remove(u'\t');
    qsizetype eq = end_name;
    while (eq < line.size() && line.at(eq) == u' ')
        ++eq;
    if (name.isEmpty() || eq >= line.size() || line.at(eq) != u'=') {
        compile_fail(SYN_ERROR);
        return false;
    }
    int n = 0;
    const qsizetype colon = name.indexOf(u':');
    if (colon >= 0) {
        bool ok = false;
        const QString digits = name.mid(colon + 1);
        n = digits.toInt(&ok);
        if (!ok) {
            // The integer value of the text behind the colon: its leading digits.
            qsizetype k = 0;
            while (k < digits.size() && digits.at(k).isDigit())
                ++k;
            n = digits.left(k).toInt();
        }
        name = name.left(colon);
        if (name.isEmpty()) {
            compile_fail(SYN_ERROR);
            return false;
        }
    }
    // The value decides the kind: the trial writes nothing that stays.
    const LineRange value{int(eq + 1), int(line.size())};
    if (probe_getnum(line, value, 0))
        return add_alias(num_alias_table, name, n, NUM_BUFFERS, NUM_BUFFERS);
    if (probe_getstr(line, value))
        return add_alias(str_alias_table, name, n, NUM_SBUFFERS, NUM_SBUFFERS);
    compile_fail(SYN_ERROR);
    return false;
}

void TCL_COMPILER::resolve_references()
{
    uint16_t res = NO_CMP_ERROR;
    for (const LABELS &ref : lsource) {
        const LABELS *def = nullptr;
        for (const LABELS &l : ldest)
            if (l.label == ref.label) {
                def = &l;
                break;
            }
        if (def) {
            out.patch32(ref.pc, def->pc);
        } else {
            res = LABEL_NOTFOUND;
            err_name = ref.label;
            err_line = ref.line + 1;
        }
    }
    for (const LABELS &ref : msource) {
        const MACROS *def = nullptr;
        for (const MACROS &m : mdest)
            if (m.label == ref.label) {
                def = &m;
                break;
            }
        // A name the pre-pass registered but whose definition the pass never compiled has no body.
        if (def && def->pc != NO_MACRO_BODY) {
            out.patch32(ref.pc, def->pc);
        } else {
            res = MACRO_NOTFOUND;
            err_name = ref.label;
            err_line = ref.line + 1;
        }
    }
    if (res)
        compile_fail(res);
}
