// The questionnaire compiler: two passes over the lines (labels first, so a jump may name a label further
// down), one handler per argument form of the keyword table, and the label-list and result lookups that
// SUM, NORM and the page texts share.
#include "questionnaire/ParseUTF8.h"

#include "questionnaire/qdf_keywords.h"
#include "platform/Platform.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>

namespace qdf {

int32_t synerror = 0;
uint16_t tlines = 0;

namespace {

QStringList labels_table; // label names of the compilation under way
int32_t wpos = 0;          // the record the next command line fills
bool timerLineSeen = false; // the first "TIME" line of this compilation has been read
bool checkSubFiles = true;  // FILE lines must name a sub-file that is there
QString errorFile;          // the file the error alert names; empty: none

bool isBlank(QChar c)
{
    // atoi and the number scanner skip C white space.
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r';
}

// The integer reader that C's atoi and scanf's %d share: white space, a sign, decimal digits. Values
// beyond 32 bits saturate.
class Scanner {
public:
    explicit Scanner(QStringView text) : s(text) {}

    bool integer(int32_t &value)
    {
        qsizetype p = pos;
        while (p < s.size() && isBlank(s[p]))
            ++p;
        bool negative = false;
        if (p < s.size() && (s[p] == u'+' || s[p] == u'-')) {
            negative = s[p] == u'-';
            ++p;
        }
        const qsizetype digits = p;
        int64_t v = 0;
        while (p < s.size() && s[p] >= u'0' && s[p] <= u'9') {
            v = std::min<int64_t>(v * 10 + (s[p].unicode() - '0'), int64_t(std::numeric_limits<int32_t>::max()) + 1);
            ++p;
        }
        if (p == digits)
            return false;
        pos = p;
        v = negative ? -v : v;
        value = int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        return true;
    }
    // A number that the line lacks counts 0.
    int32_t integerOrZero()
    {
        int32_t v = 0;
        return integer(v) ? v : 0;
    }
    bool literal(char16_t c)
    {
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    QStringView rest() const { return s.mid(pos); }

private:
    QStringView s;
    qsizetype pos = 0;
};

// One command line during its compilation.
struct Line {
    QString text;     // the line without its leading blanks
    QString rest;     // what follows the keyword
    QStringList parts; // `rest` split at double quotes
    bool missing = false; // a part that the keyword reads is not there: the compilation stops at once

    bool part(int i, QString &out)
    {
        if (i < 0 || i >= parts.size()) {
            missing = true;
            synerror = QE_UNKNOWN;
            return false;
        }
        out = parts.at(i);
        return true;
    }
    // Stores the text of part i; -1 when it is missing.
    int32_t text_of(int i)
    {
        QString t;
        if (!part(i, t))
            return -1;
        return ParseUTF8::StoreStr(t);
    }
    void checkParts(int wanted)
    {
        if (wanted > 0 && parts.size() != wanted)
            synerror = QE_QUOTES;
    }
};

QString withoutLeadingBlanks(const QString &line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] == u' ')
        ++i;
    return line.mid(i);
}

bool isComment(QChar c)
{
    return c == u'*' || c == u'/' || c == u';';
}

// A counter variable named by a hexadecimal character. Any character is taken by the hexadecimal rule
// ("G" gives 16); the runner keeps the low four bits, so every value names one of the sixteen variables.
int16_t counterVariable(const QString &rest)
{
    return ParseUTF8::HexNiB(rest);
}

void clearSettings()
{
    // Every compilation of a questionnaire starts from nothing: settings that an earlier questionnaire
    // left behind (its GOP bits, year offset, option words, norm tables, timer, sub-file note, alarms and
    // events) must not shape this one. A sub-file shares the settings of the questionnaire it runs in.
    mopt = 0;
    year_offset = 0;
    SAN_PARS.clear();
    std::fill(std::begin(sleept), std::end(sleept), uint8_t(0));
    std::memset(normtabs, 0, sizeof(normtabs));
    std::fill(std::begin(rlabels), std::end(rlabels), uint8_t(0));
    tim_int = tim_rnd = mintim = 0;
    filecmd = 0;
    atimer.fill(ATIME{});
    event.fill(EVENT{});
}

void compileAlarmTimes(const Line &l)
{
    if (filecmd == 1)
        return;
    const QStringList words = l.rest.split(u' ', Qt::SkipEmptyParts);
    for (const QString &w : words) {
        if (atindex >= QDF_MAXATIMES) {
            synerror = QE_PARAMETER;
            return;
        }
        // d:hh:mm or d:hh:mm-c, each piece read by the number rule
        const QStringList f = w.split(u':');
        const QString mm = f.size() > 2 ? f.at(2) : QString();
        const qsizetype dash = mm.indexOf(u'-');
        ATIME &a = atimer[atindex++];
        a = ATIME{};
        a.day = uint8_t(ParseUTF8::GetNum(f.at(0)));
        a.o_hour = uint8_t(f.size() > 1 ? ParseUTF8::GetNum(f.at(1)) : 0);
        a.o_mins = uint8_t(ParseUTF8::GetNum(dash < 0 ? mm : mm.left(dash)));
        a.chance = uint16_t(dash < 0 ? 0 : ParseUTF8::GetNum(mm.mid(dash + 1)));
        a.FLAGS = 0;
    }
}

void compileEvent(Line &l)
{
    if (filecmd == 1)
        return;
    Scanner time(l.parts.at(0));
    const int32_t hour = time.integerOrZero();
    const int32_t mins = time.literal(u':') ? time.integerOrZero() : 0;
    // A missing text has no index of its own: the entry then names text 0.
    const int32_t txt = l.parts.size() > 1 ? ParseUTF8::StoreStr(l.parts.at(1)) : 0;
    Scanner tail(l.parts.size() > 2 ? QStringView(l.parts.at(2)) : QStringView());
    const int32_t snd = tail.integerOrZero();
    const int32_t flg = tail.integerOrZero();
    EVENT &e = event[eindex];
    e.hour = uint8_t(hour);
    e.mins = uint8_t(mins);
    e.txt1 = uint8_t(txt);
    e.txt2 = 0;
    e.snd1 = 0;
    e.snd2 = uint8_t(snd);
    e.voc = 1;
    e.flg = uint8_t(flg);
    if (eindex < QDF_EVENTS - 1)
        ++eindex;
}

void compileNormTable(const Line &l)
{
    QStringList tokens;
    QString cur;
    for (QChar c : l.rest) {
        if (c == u' ' || c == u'\t') {
            if (!cur.isEmpty())
                tokens << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty())
        tokens << cur;
    if (tokens.isEmpty())
        return;
    if (tokens.size() - 1 > QDF_NORMVALUES) {
        synerror = QE_PARAMETER;
        return;
    }
    const int32_t t = std::clamp(int_value(tokens.at(0)), 1, QDF_NORMTABS);
    for (qsizetype k = 1; k < tokens.size(); ++k)
        normtabs[t - 1][k - 1] = uint8_t(int_value(tokens.at(k)));
}

void compileRandomLabels(const Line &l)
{
    // The first word after the keyword is skipped: "RL :A :B" names two labels, "RL:A :B" only the second.
    const QStringList words = l.rest.split(u' ');
    for (qsizetype w = 1; w < words.size(); ++w) {
        if (words.at(w).isEmpty())
            continue;
        if (params.rlcnt >= QDF_RLABELS) {
            synerror = QE_PARAMETER;
            return;
        }
        rlabels[params.rlcnt++] = uint8_t(ParseUTF8::GetLabelOffset(words.at(w)));
    }
}

void compileSleep(const Line &l)
{
    Scanner s(l.rest);
    int32_t v[4] = {0, 0, 0, 0};
    static constexpr char16_t seps[3] = {u':', u'-', u':'};
    for (int k = 0; k < 4; ++k) {
        if (k > 0 && !s.literal(seps[k - 1]))
            break;
        if (!s.integer(v[k]))
            break;
    }
    for (int k = 0; k < 4; ++k)
        sleept[k] = uint8_t(v[k]);
}

void compileFile(const Line &l, QDF_CMD &rec)
{
    QString name = l.rest;
    name.remove(u' ');
    const QByteArray utf8 = name.toUtf8();
    // The record keeps the name with its terminating NUL in 24 bytes.
    if (name.size() > QDF_FILENAME - 1 || utf8.size() > QDF_FILENAME - 1) {
        synerror = QE_PARAMETER;
    } else {
        std::memset(rec.STORE.FILE, 0, sizeof(rec.STORE.FILE));
        std::memcpy(rec.STORE.FILE, utf8.constData(), size_t(utf8.size()));
    }
    if (checkSubFiles)
        ParseUTF8::CheckFile(name);
    filecmd = 1;
}

// Choice commands: the answers follow the header, each in its own text; ASKS puts a label after each.
void compileChoice(Line &l, QDF_CMD &rec, QdfForm form)
{
    rec.HEADER = int16_t(l.text_of(1));
    if (l.missing)
        return;
    ParseUTF8::Check_hlabel(rec.HEADER);
    QString numbers;
    if (!l.part(2, numbers))
        return;
    Scanner s(numbers);
    const int32_t n = s.integerOrZero();
    const int32_t m = form == QdfForm::ChoiceMax ? s.integerOrZero() : 0;
    rec.NUM = int16_t(n);
    if (form == QdfForm::ChoiceMax)
        rec.MAX = int16_t(m);
    // ASKS keeps one label per answer in its eight links, so it takes at most eight answers.
    const int32_t most = form == QdfForm::ChoiceLinks ? QDF_LINKS : QDF_MAXANSWERS;
    QStringList references;
    if (n > most) {
        synerror = QE_PARAMETER;
    } else {
        for (int32_t a = 0; a < n; ++a) {
            rec.STORE.ANSWER[a] = int16_t(l.text_of(3 + 2 * a));
            if (l.missing)
                return;
            if (form == QdfForm::ChoiceLinks) {
                QString ref;
                if (!l.part(4 + 2 * a, ref))
                    return;
                references << ref;
            }
        }
    }
    if (l.parts.size() != int64_t(2) * n + 3)
        synerror = QE_QUOTES;
    if (form == QdfForm::ChoiceMax && m > QDF_MAXANSWERS)
        synerror = QE_PARAMETER;
    for (qsizetype a = 0; a < references.size(); ++a)
        rec.LINK[a] = int16_t(ParseUTF8::GetLabelOffset(references.at(a)));
}

void compileTest(Line &l, QDF_CMD &rec)
{
    rec.HEADER = int16_t(l.text_of(1));
    if (l.missing)
        return;
    ParseUTF8::Check_hlabel(rec.HEADER);
    Scanner s(l.parts.size() > 2 ? QStringView(l.parts.at(2)) : QStringView());
    const int32_t k = s.integerOrZero();
    rec.NUM = int16_t(k);
    if (k == 0) {
        rec.LINK[0] = int16_t(s.integerOrZero());
        rec.MAX = int16_t(s.integerOrZero());
        for (int t = 0; t < 8; ++t) {
            rec.STORE.ANSWER[t] = int16_t(l.text_of(3 + 2 * t));
            if (l.missing)
                return;
        }
    } else {
        for (int t = 0; t < 5; ++t)
            rec.STORE.ANSWER[t] = int16_t(s.integerOrZero());
    }
}

void compileCommand(Line &l, const QdfKeyword &kw, QDF_CMD &rec)
{
    switch (kw.form) {
    case QdfForm::Choice:
    case QdfForm::ChoiceLinks:
    case QdfForm::ChoiceMax:
        compileChoice(l, rec, kw.form);
        return;
    case QdfForm::Text:
        rec.HEADER = int16_t(l.text_of(1));
        if (l.missing)
            return;
        if (kw.flags & CHK_HLABEL)
            ParseUTF8::Check_hlabel(rec.HEADER);
        if (kw.flags & ZERO_NUM)
            rec.NUM = 0;
        if (kw.flags & ZERO_MAX)
            rec.MAX = 0;
        if (kw.code == TIMS) // GPS: a position record
            rec.NUM = 9;
        l.checkParts(kw.parts);
        return;
    case QdfForm::HexVar:
        rec.NUM = counterVariable(l.rest);
        return;
    case QdfForm::HexLabel:
        rec.NUM = counterVariable(l.rest);
        rec.LINK[0] = int16_t(ParseUTF8::GetLabelOffset(l.rest.mid(1)));
        return;
    case QdfForm::HexText: {
        rec.NUM = counterVariable(l.rest);
        l.parts = l.rest.mid(1).split(u'"');
        rec.HEADER = int16_t(l.text_of(1));
        if (l.missing)
            return;
        ParseUTF8::Check_hlabel(rec.HEADER);
        l.checkParts(kw.parts);
        return;
    }
    case QdfForm::HexNumber:
        rec.NUM = counterVariable(l.rest);
        rec.MAX = int16_t(ParseUTF8::GetNum(l.rest.mid(1)));
        return;
    case QdfForm::HexNumberLabel: {
        rec.NUM = counterVariable(l.rest);
        const QString tail = l.rest.mid(1);
        Scanner s(tail);
        rec.MAX = int16_t(s.integerOrZero());
        rec.LINK[0] = int16_t(ParseUTF8::GetLabelOffset(s.rest().toString()));
        return;
    }
    case QdfForm::Number: {
        const int32_t n = ParseUTF8::GetNum(l.rest);
        rec.NUM = int16_t(n);
        if (kw.code == OPTION)
            params.options = uint16_t(n) & uint16_t(~0x20u);
        else if (kw.code == TOUT && n >= 0 && n <= 9)
            rec.NUM = 10;
        else if (kw.code == RM)
            rec.MAX = int16_t(n);
        return;
    }
    case QdfForm::NumberLabel: {
        Scanner s(l.rest);
        rec.NUM = int16_t(s.integerOrZero());
        rec.LINK[0] = int16_t(ParseUTF8::GetLabelOffset(s.rest().toString()));
        return;
    }
    case QdfForm::TimeLabel: {
        Scanner s(l.rest);
        rec.NUM = int16_t(s.integerOrZero());
        rec.MAX = int16_t(s.literal(u':') ? s.integerOrZero() : 0);
        rec.LINK[0] = int16_t(ParseUTF8::GetLabelOffset(s.rest().toString()));
        return;
    }
    case QdfForm::Label:
        rec.LINK[0] = int16_t(ParseUTF8::GetLabelOffset(l.rest));
        return;
    case QdfForm::TextNumber: {
        rec.HEADER = int16_t(l.text_of(1));
        if (l.missing)
            return;
        ParseUTF8::Check_hlabel(rec.HEADER);
        QString n;
        if (!l.part(2, n))
            return;
        rec.NUM = int16_t(int_value(n));
        l.checkParts(kw.parts);
        return;
    }
    case QdfForm::TextNumberText: {
        rec.HEADER = int16_t(l.text_of(1));
        QString n;
        if (l.missing || !l.part(2, n))
            return;
        rec.MAX = int16_t(int_value(n));
        rec.NUM = int16_t(l.text_of(3));
        return;
    }
    case QdfForm::ThreeTexts:
        rec.HEADER = int16_t(l.text_of(1));
        if (l.missing)
            return;
        rec.NUM = int16_t(l.text_of(3));
        if (l.missing)
            return;
        rec.MAX = int16_t(l.text_of(5));
        if (l.missing)
            return;
        l.checkParts(kw.parts);
        return;
    case QdfForm::Sum:
    case QdfForm::Norm: {
        rec.HEADER = int16_t(l.text_of(1));
        if (l.missing)
            return;
        ParseUTF8::Check_hlabel(rec.HEADER);
        rec.NUM = int16_t(l.text_of(3));
        QString numbers;
        if (l.missing || !l.part(4, numbers))
            return;
        Scanner s(numbers);
        if (kw.form == QdfForm::Norm) {
            rec.MAX = int16_t(s.integerOrZero());
            // NORM checks its list before the part count, SUM after it.
            if (ParseUTF8::check_slabels(rec.NUM))
                synerror = QE_MISSING_HLABEL;
            l.checkParts(kw.parts);
            return;
        }
        rec.LINK[0] = int16_t(s.integerOrZero());
        rec.MAX = int16_t(s.integerOrZero());
        rec.LINK[1] = int16_t(s.integerOrZero());
        l.checkParts(kw.parts);
        if (ParseUTF8::check_slabels(rec.NUM))
            synerror = QE_MISSING_HLABEL;
        // The sum is divided by this number when it is recorded.
        if (rec.LINK[1] == 0)
            synerror = QE_PARAMETER;
        return;
    }
    case QdfForm::Hist: {
        rec.HEADER = int16_t(l.text_of(1));
        QString numbers;
        if (l.missing || !l.part(2, numbers))
            return;
        Scanner s(numbers);
        rec.MAX = int16_t(s.integerOrZero());
        rec.LINK[0] = int16_t(s.integerOrZero());
        rec.LINK[1] = int16_t(s.integerOrZero());
        return;
    }
    case QdfForm::Test:
        compileTest(l, rec);
        return;
    case QdfForm::Timer: {
        Scanner s(l.rest);
        const int32_t n1 = s.integerOrZero();
        const int32_t n2 = s.integerOrZero();
        rec.NUM = int16_t(n1);
        rec.MAX = int16_t(n2);
        if ((kw.flags & SETS_TIMER) && !timerLineSeen) {
            timerLineSeen = true;
            if (filecmd == 0) {
                tim_int = uint16_t(n1);
                tim_rnd = uint16_t(n2);
                mintim = 0;
            }
        }
        return;
    }
    case QdfForm::File:
        compileFile(l, rec);
        return;
    case QdfForm::NoArgs:
        return;
    case QdfForm::TstvChar:
        rec.NUM = l.rest.isEmpty() ? int16_t(0) : int16_t(l.rest.at(0).unicode());
        return;
    default:
        return;
    }
}

void compileDirective(Line &l, const QdfKeyword &kw)
{
    switch (kw.form) {
    case QdfForm::AlarmTimes:
        compileAlarmTimes(l);
        return;
    case QdfForm::Event:
        compileEvent(l);
        return;
    case QdfForm::Gop:
        mopt = uint16_t(ParseUTF8::GetNum(l.rest));
        return;
    case QdfForm::NormTable:
        compileNormTable(l);
        return;
    case QdfForm::RandomLabels:
        compileRandomLabels(l);
        return;
    case QdfForm::Help:
        helpfile = uint16_t(l.text_of(1));
        if (l.missing)
            return;
        l.checkParts(kw.parts);
        return;
    case QdfForm::San:
        SAN_PARS = l.text;
        return;
    case QdfForm::Sleep:
        compileSleep(l);
        return;
    case QdfForm::YearOffset:
        year_offset = uint8_t(ParseUTF8::GetNum(l.rest));
        return;
    default:
        return;
    }
}

// The record keeps a text number in one byte: the header's, and for a choice the chosen answers' texts.
constexpr int32_t QDF_RECORDED_TEXTS = 256;

bool recordNumbersItsTexts(const QDF_CMD &rec, QdfForm form)
{
    if (rec.HEADER >= QDF_RECORDED_TEXTS)
        return false;
    if (form != QdfForm::Choice && form != QdfForm::ChoiceLinks && form != QdfForm::ChoiceMax)
        return true;
    const int n = std::clamp<int>(rec.NUM, 0, QDF_MAXANSWERS);
    return std::all_of(rec.STORE.ANSWER, rec.STORE.ANSWER + n, [](int16_t t) { return t < QDF_RECORDED_TEXTS; });
}

// Compiles one non-empty, non-comment line; false when a missing part stops the compilation at once.
bool compileLine(const QString &text, int32_t index)
{
    if (text.at(0) == u':') {
        ParseUTF8::SetLabelPos(wpos, index);
        return true;
    }
    const QdfKeyword *kw = find_keyword(text);
    if (!kw) {
        synerror = QE_UNKNOWN;
        return true;
    }
    Line l;
    l.text = text;
    l.rest = text.mid(qsizetype(std::strlen(kw->word)));
    l.parts = l.rest.split(u'"');
    if (kw->code == NO_RECORD) {
        compileDirective(l, *kw);
        return !l.missing;
    }
    if (wpos >= QDF_MAXCMDS) {
        synerror = QE_PARAMETER;
        return true;
    }
    QDF_CMD &rec = cmds[size_t(wpos)];
    rec.CMD = kw->code;
    compileCommand(l, *kw, rec);
    if (synerror == 0 && (kw->flags & IN_RECORD) && !recordNumbersItsTexts(rec, kw->form))
        synerror = QE_TEXTS;
    ++wpos;
    return !l.missing;
}

int32_t failAt(int32_t code, qsizetype lineIndex)
{
    synerror = code;
    tlines = uint16_t(lineIndex + 1);
    ParseUTF8::cmdfile_error(code);
    labels_table.clear();
    return code;
}

} // namespace

int32_t int_value(QStringView text)
{
    return Scanner(text).integerOrZero();
}

int32_t ParseUTF8::ParsQDF(const QString &source, const QString &folder, CompileKind kind, bool subFilesThere,
                           const QString &shownFile)
{
    checkSubFiles = subFilesThere;
    errorFile = shownFile;
    homepath = folder;
    if (kind == CompileKind::Main) {
        clearSettings();
        compiled_main_text = source;
    }
    params.options = 0;
    params.praesel = 99;
    // Every compilation starts without scale texts, so an ASK2 before any SCALE shows the seven points.
    params.xscale_s = params.xscale_l = params.xscale_r = -1;
    params.rlcnt = 0;
    helpfile = 0xFFFF;
    QString text = source;
    text.remove(u'\r');

    synerror = 0;
    for (QDF_CMD &c : cmds)
        c.CMD = END;
    cmds[0].CMD = SECTION_END;
    wpos = 0;
    timerLineSeen = false;
    if (filecmd == 0) {
        for (int e = 0; e < QDF_EVENTS - 1; ++e)
            event[size_t(e)].flg = 0;
        eindex = 0;
        atindex = 0;
    }
    labels_table.clear();
    usertext_array.clear();
    labelcount = 0;

    const QStringList lines = text.split(u'\n');

    // First pass: the labels, so that a jump may name a label defined further down.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = withoutLeadingBlanks(lines.at(i));
        if (line.isEmpty() || isComment(line.at(0)) || line.at(0) != u':')
            continue;
        const QString name = line.section(u' ', 0, 0);
        if (ChkDuplabels(name))
            return failAt(QE_DUPLABEL, i);
        if (labels_table.size() >= QDF_MAXLABELS)
            return failAt(QE_PARAMETER, i);
        LABELS &lab = labels[size_t(labels_table.size())];
        lab.LINE = uint16_t(i);
        lab.LPOS = 0;
        labels_table << name;
    }
    labelcount = int(labels_table.size());

    // Second pass: the commands.
    qsizetype i = 0;
    for (; i < lines.size(); ++i) {
        const QString line = withoutLeadingBlanks(lines.at(i));
        if (line.isEmpty() || isComment(line.at(0)))
            continue;
        if (!compileLine(line, int32_t(i)))
            return failAt(QE_UNKNOWN, i);
        if (synerror != 0)
            break;
    }
    tlines = uint16_t(i + 1);
    if (synerror != 0)
        cmdfile_error(synerror);
    labels_table.clear();
    return synerror;
}

void ParseUTF8::CheckFile(const QString &name)
{
    // A sub-file lies in the questionnaire's own folder or a folder below it: a name that climbs out of
    // it, or names a folder, is no file there.
    if (!SubFileStaysHome(name) || !QFileInfo(homepath + u'/' + name).isFile())
        synerror = QE_SUBFILE;
}

bool ParseUTF8::SubFileStaysHome(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(QChar(0)))
        return false;
    const QStringList parts = name.split(u'/');
    return !parts.contains(QStringLiteral(".."));
}

QString ParseUTF8::errorMessage(int32_t code, uint16_t line)
{
    if (code < 0)
        return QStringLiteral("Cmdfile not found");
    const char *fmt = nullptr;
    switch (code) {
    case 1: fmt = "Missing leading quote, Line: %1"; break;
    case 2: fmt = "Missing ending quote, Line: %1"; break;
    case 3: fmt = "Label not found, Line: %1"; break;
    case 4: fmt = "Parameter error, Line: %1"; break;
    case 5: fmt = "Missing 'SAN' error, Line: %1"; break;
    case 6: fmt = "Unknown file encoding error, Line: %1"; break;
    case 7: fmt = "Memory error, Line: %1"; break;
    case 8: fmt = "Missing 'SE' error, Line: %1"; break;
    case 9: fmt = "Duplicate label, Line: %1"; break;
    case 10: fmt = "Too many text (>255), Line: %1"; break;
    case 11: fmt = "Missing @ label, Line: %1"; break;
    case 12: fmt = "Duplicate @ label, Line: %1"; break;
    case 13: fmt = "Error in @ label, Line: %1"; break;
    case 14: fmt = "Quote error, Line: %1"; break;
    case 15: fmt = "SUBFILE not found in current directory , Line: %1"; break;
    default: fmt = "Unknown error, Line: %1"; break;
    }
    return QString::fromLatin1(fmt).arg(line);
}

void ParseUTF8::cmdfile_error(int32_t code)
{
    if (code == 0)
        return;
    if (errorFile.isEmpty())
        showError(errorMessage(code, tlines));
    else
        showError(errorMessage(code, tlines) + QStringLiteral(" in ") + errorFile);
}

void ParseUTF8::showError(const QString &message)
{
    platform::current().alert(QStringLiteral("Compile Error!"), QStringLiteral("Error: ") + message, {QStringLiteral("OK")});
}

bool ParseUTF8::ChkDuplabels(const QString &name)
{
    return labels_table.contains(name);
}

namespace {
// The label of a header text: between the first and the second at sign, or to the end.
QString headerLabel(const QString &text)
{
    const qsizetype second = text.indexOf(u'@', 1);
    return second < 0 ? text.mid(1) : text.mid(1, second - 1);
}

bool allowedInLabel(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '+' ||
           u == '-' || u == '#';
}
} // namespace

void ParseUTF8::Check_hlabel(int32_t index)
{
    if (mopt & MOPT_NOHLABELS)
        return;
    if (index < 0 || index >= usertext_array.size())
        return;
    const QString &text = usertext_array.at(index);
    if (!text.startsWith(u'@')) {
        synerror = QE_MISSING_HLABEL;
        return;
    }
    const QString label = headerLabel(text);
    if (!std::all_of(label.begin(), label.end(), allowedInLabel))
        synerror = QE_BAD_HLABEL;
    // Every earlier header text but the newest one: a repeated header keeps its first index and so meets
    // itself here, which is the duplicate it is.
    for (qsizetype t = 0; t + 1 < usertext_array.size(); ++t) {
        const QString &other = usertext_array.at(t);
        if (other.isEmpty() || !other.startsWith(u'@'))
            continue;
        if (headerLabel(other) == label) {
            synerror = QE_DUP_HLABEL;
            return;
        }
    }
}

int32_t ParseUTF8::StoreStr(const QString &source)
{
    QString text = source;
    text.replace(QStringLiteral("\\r"), QStringLiteral("\r"));
    qsizetype index = usertext_array.indexOf(text);
    if (index < 0) {
        usertext_array << text;
        index = usertext_array.size() - 1;
    }
    // The text table has no limit of its own; a line whose record would carry a text number past one
    // byte is refused where it is compiled.
    return int32_t(index);
}

void ParseUTF8::SetLabelPos(int32_t pos, int32_t line)
{
    for (int k = 0; k < labelcount; ++k) {
        if (labels[size_t(k)].LINE == uint16_t(line)) {
            labels[size_t(k)].LPOS = pos;
            return;
        }
    }
}

int32_t ParseUTF8::GetLabelOffset(const QString &reference)
{
    QString name = reference;
    name.remove(u' ');
    const qsizetype k = labels_table.indexOf(name);
    if (k < 0) {
        synerror = QE_LABEL;
        return 0;
    }
    return int32_t(k);
}

int32_t ParseUTF8::GetNum(const QString &text)
{
    uint32_t sum = 0; // the pieces add up with 32-bit wrap-around
    for (const QString &piece : text.split(u'+'))
        sum += uint32_t(int_value(piece));
    return int32_t(sum);
}

int16_t ParseUTF8::HexNiB(const QString &text)
{
    // The character's first byte as a signed 8-bit code; an empty text reads the terminating NUL.
    const QByteArray bytes = text.left(1).toUtf8();
    const int8_t c = bytes.isEmpty() ? int8_t(0) : int8_t(bytes.at(0));
    if (c <= '9')
        return int16_t(c & 0x0F);
    return int16_t((c & 0x4F) - 0x37);
}

bool ParseUTF8::check_slabels(int32_t index)
{
    if (index < 0 || index >= usertext_array.size())
        return false;
    const QStringList items = usertext_array.at(index).split(u',');
    for (QString item : items) {
        if (item.isEmpty())
            continue;
        if (item.startsWith(u'#'))
            return false;
        if (item.startsWith(u'-'))
            item.remove(0, 1);
        if (match_str_utf(item, 1) != 0xFFFF)
            return true;
    }
    return false;
}

uint16_t match_str_utf(const QString &label, uint8_t flag)
{
    qsizetype count = usertext_array.size();
    if (count > QDF_RESULTS) {
        platform::current().alert(QStringLiteral("Result Array overflow"), QString(), {QStringLiteral("OK")});
        count = QDF_RESULTS;
    }
    for (qsizetype t = 0; t < count; ++t) {
        const QString &text = usertext_array.at(t);
        if (text.isEmpty() || text.at(0) != u'@')
            continue;
        const QString body = text.mid(1);
        qsizetype end = 0;
        while (end < body.size() && !QStringView(u"@#-+*").contains(body.at(end)))
            ++end;
        if (QStringView(body).left(end) != label)
            continue;
        if (flag != 0)
            return 0xFFFF;
        // Only the first QDF_RESULTS header numbers keep a result; a later one was never answered.
        const uint16_t r = t < QDF_RESULTS ? uint16_t(results[t] & 0xFFFF) : uint16_t(0xFFFF);
        if (r == 0xFFFF)
            return 0;
        if (end >= body.size())
            return r;
        const QChar op = body.at(end);
        const qsizetype at = body.indexOf(op);
        const int32_t operand = int_value(QStringView(body).mid(at + 1));
        // 16-bit arithmetic, as the result is stored
        const uint32_t o = uint32_t(operand);
        if (op == u'+')
            return uint16_t(r + o);
        if (op == u'-')
            return uint16_t(r - o);
        if (op == u'*')
            return uint16_t(r * o);
        return r;
    }
    return 0;
}

} // namespace qdf
