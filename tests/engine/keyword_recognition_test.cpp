// Keyword recognition must not drift when the matcher changes: a large set of statements (every keyword
// of the command table and of the statement, expression and string lists, their prefixes, the keywords
// glued to names, other letter cases, second keywords, aliases and macros named like keywords, and
// generated lines) is compiled and compared with a record of the program, string table, line table and
// error each one gave when every keyword was still found by scanning every row with a Qt search.
//
// The record is tests/fixtures/keyword_recognition.tsv. After a deliberate change of what a statement
// compiles to, write it again with KOLV_RECORD_KEYWORD_FIXTURE=1 set, at a commit whose compiler is known
// to be right, and look at the difference before committing it.
#include "compile_fixture.h"

#include "engine/command_table.h"
#include "tests/support/TestPaths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTextStream>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

const QString fixture_path = testpaths::sourcePath(QStringLiteral("/tests/fixtures/keyword_recognition.tsv"));

// The keywords that compile_recognised and the source preparation try before and after the command table.
const char *const statement_words[] = {
    "ZDD_CURS", "ZDD_GFRQ", "MBRES", "BUFF", "ABUFF", "SBUFF", "FOR", "NEXT", "SWITCH", "CASE", "DEFAULT",
    "BREAK", "ENDS", "OR", "AND", "IFNE", "IFEQ", "IFMI", "IFPL", "IF", "THEN", "ELSE", "ENDIF", "ONGOSUB",
    "ONGOTO", "GOSUB", "LOOP", "GOTO", "POOL", "SAVE", "PRINT", "TIMEOUT", "TIME", "MTIME2", "MTIME",
    "MLVL1", "MLVL2", "MRATE2", "MRATE", "NFORMAT", "SET", "XLSXN", "XLSXS", "XLSS", "XLSXA", "XLSA",
    "XLSXD", "XLSD", "CLR", "SORT", "ZDDGRAPH", "DRAW", "INCLUDE", "MACRO", "ENDM", "DFB:", "DFA:", "DFS:",
};

// The names of the numeric expression's value functions.
const char *const value_words[] = {
    "STRNUM", "HSTRNUM", "SIN", "SCRNXP", "SCRNYP", "TAN", "ASIN", "COS", "LOGN", "LOG", "FLOOR", "CEIL",
    "ABS", "SQRT", "RAND", "MALVL", "NUM", "MAX", "MIN", "PMAX", "PMIN", "AVG", "MED", "DWEIGHT", "CHAN",
    "GXP", "GYP", "GFLG", "GYSCL", "GIFLG", "GOFFS", "GCHAN", "SOUND", "STD", "TND", "INT", "CMAX", "CMIN",
    "ALVL2", "ALVL", "WIN32", "TSTAT", "SGET2", "SBAV2", "JOYX", "JOYY", "JOYZ", "JOYV", "JOYB", "RESPONSE",
    "G13", "CPUWL", "CPARS", "AIND", "EYETRACK", "SPRITE", "FUNC", "POOL", "AUTO", "TKEY", "MKEY", "MOVIE2",
    "MOVIE", "MTIME2", "MTIME", "MTTIME2", "MTTIME", "TIME", "TTIME", "SCRNXS2MM", "SCRNXS2", "SCRNYS2MM",
    "SCRNYS2", "SCRNXSMM", "SCRNXS", "SCRNYSMM", "SCRNYS", "SCRNNUM", "SCRNFREQ", "GETKEY", "CHKKEY",
    "MOUSB", "SKEY2", "MOUSX", "MOUSY", "STIME", "UTIME", "RTIME", "WEIGHT", "CONTROLS", "CREF", "CCREF",
    "AGE", "UDPN", "TCPN", "RTRIG", "GENDER", "SCHOOL", "ZDDRC", "RECSTAT", "CHKFILE", "SCHECK2", "SCHECK",
    "ASK", "FNUM", "XLSXD", "XLSD", "TBOX", "XLSXMC", "XLSXMR", "XLSXMS", "XLSMC", "XLSMR", "XLSMS",
    "ZDD_CHNS", "ZDD_GFRQ", "ZDD_CURS", "ZDD_VERS", "ZDD_STMS", "ZDD_MXMS", "ZDD_SUCC", "ZDD_SR", "ZDD_VAL",
    "ZDD_OF", "SR2MS", "MS2SR", "ZDO_NMI", "ZDD_MF", "ZDD_DF", "ZDD_CNUM", "INSTR", "SUMM", "PWR", "MBRES",
    "BUFF", "ABUFF", "C_W", "C_BL",
};

// The names of the string expression's functions and system strings.
const char *const string_words[] = {
    "PATH", "FNAM", "HPATH", "MSRES", "USERID", "USERSC1", "USERSC2", "USERSN", "USERNM", "UDPA", "TCPA",
    "TAB", "CR", "LF", "CTIME", "CDATE", "ZDRSTAT", "ENDLINE", "EOL", "FONT", "DIRPATH", "FEXTENS", "EBS",
    "ISML", "DTEXT", "CHNDEF", "NUMSTRX", "NUMSTR", "SELECT", "FILESTR", "XLSXS", "XLSS", "XLSXN", "XLSN",
    "ZDD_TIME", "ZDD_DATE", "ZDD_DURATION", "ZDD_NM", "ZDO_NM", "ZDD_UN", "MS2HMS", "FSTR", "IFSTR",
    "STRTOKL", "GSTR", "STRTOK", "SBUFF",
};

// Letters that fold to ASCII ones without being ASCII (KELVIN SIGN, LATIN SMALL LETTER LONG S), dotted
// and dotless i, and a fullwidth letter.
const QString odd_letters[] = {QString(QChar(0x212A)), QString(QChar(0x017F)), QString(QChar(0x0130)),
                               QString(QChar(0x0131)), QString(QChar(0xFF26))};

std::vector<QString> table_words()
{
    std::vector<QString> words;
    std::set<QString> seen;
    for (int i = 0; i < TCL_CMDS_ROWS; ++i) {
        const QString w = QString::fromLatin1(tcl_cmds[i].name);
        if (w == u"-")
            break;
        if (seen.insert(w).second)
            words.push_back(w);
    }
    return words;
}

QString capitalised(const QString &w)
{
    return w.left(1).toUpper() + w.mid(1).toLower();
}

// Keywords at the statement start in the forms that test where a match begins and ends.
void add_statement_forms(std::vector<QString> &out, const QString &w, bool more)
{
    for (const char *tail : {"", " 1, 2", " \"x\", 1", " = 3"})
        out.push_back(w + QLatin1String(tail));
    if (more) {
        out.push_back(w + QStringLiteral("[2] = 1"));
        out.push_back(w + QStringLiteral(" b1"));
        out.push_back(QStringLiteral("\t") + w + QStringLiteral("\t1"));
    }
    out.push_back(w.toLower() + QStringLiteral(" 1, 2"));
    out.push_back(capitalised(w) + QStringLiteral(" 1"));
    out.push_back(w + QStringLiteral("x = 1"));
    out.push_back(w + QStringLiteral("1 = 2"));
    for (qsizetype n = 1; n < w.size(); ++n)
        out.push_back(w.left(n) + QStringLiteral(" 1"));
}

std::vector<QString> recognition_cases()
{
    std::vector<QString> out;
    const std::vector<QString> table = table_words();
    for (const QString &w : table)
        add_statement_forms(out, w, false);
    for (const char *w : statement_words)
        add_statement_forms(out, QString::fromLatin1(w), true);

    // Second keywords: the keywords of the rows behind each first keyword up to the next first keyword,
    // a spread of the others, and first keywords behind one another. (Every row the scan can reach from
    // every first keyword is checked on the table itself below.)
    for (int i = 0; i < TCL_CMDS_ROWS && QByteArray(tcl_cmds[i].name) != "-"; ++i) {
        if (tcl_cmds[i].arglist[0] != COMP_CMD)
            continue;
        const QString f = QString::fromLatin1(tcl_cmds[i].name);
        for (int k = i + 1; k < TCL_CMDS_ROWS && QByteArray(tcl_cmds[k].name) != "-"; ++k) {
            const QString w = QString::fromLatin1(tcl_cmds[k].name);
            if (tcl_cmds[k].arglist[0] == COMP_CMD) {
                out.push_back(f + u' ' + w + QStringLiteral(" SCREEN 1"));
                continue;
            }
            bool in_group = true;
            for (int g = i + 1; g < k; ++g)
                in_group = in_group && tcl_cmds[g].arglist[0] != COMP_CMD;
            if (in_group || k % 10 == 0)
                out.push_back(f + u' ' + w + QStringLiteral(" 1"));
        }
        for (const char *w : {"GRAPH 1", "ALEN a1 5", "SCREENX 1", "SCREE 1", "screen 1", "", "  ", "// no"})
            out.push_back(f + u' ' + QLatin1String(w));
        out.push_back(f + QStringLiteral("SCREEN 1"));
    }

    // Value functions and string items inside expressions.
    for (const char *c : value_words) {
        const QString w = QString::fromLatin1(c);
        for (const char *tail : {"", "(2)", "[2]", "(\"a\", 2)", " 1, 2, 3", "x", "(a1)"})
            out.push_back(QStringLiteral("b1 = ") + w + QLatin1String(tail));
        out.push_back(QStringLiteral("b1 = 2 + ") + w.toLower() + QStringLiteral("(2)"));
        for (qsizetype n = 1; n < w.size(); ++n)
            out.push_back(QStringLiteral("b1 = ") + w.left(n) + QStringLiteral("(2)"));
    }
    for (const char *c : string_words) {
        const QString w = QString::fromLatin1(c);
        for (const char *tail : {"", "[2]", "(\"a\", 2)", "(2)", "x", "(\"a\", \"b\", 1)", "(\"a\", \"b\", 1, 2)",
                                 " 2, \"a\", \"b\""})
            out.push_back(QStringLiteral("s1 = ") + w + QLatin1String(tail));
        out.push_back(QStringLiteral("s1 = \"a\" + ") + w.toLower());
        for (qsizetype n = 1; n < w.size(); ++n)
            out.push_back(QStringLiteral("s1 = ") + w.left(n));
    }

    // Control statements in their blocks and in other letter cases, also with letters that fold to ASCII.
    const char *const blocks[] = {
        "FOR b1 1 10 1\nb2 = b1\nNEXT",
        "for b1 1 10 1\nnext",
        "For 3 1 5 1\nNeXt",
        "SWITCH b1\nCASE 1\nb2 = 1\nBREAK\nDEFAULT\nb2 = 2\nENDS",
        "switch b1\ncase 1\nbreak\ndefault\nends",
        "IF b1 = 1\nTHEN b2 = 2\nELSE b2 = 3\nENDIF",
        "if b1 = 1\nthen b2 = 2\nelse b2 = 3\nendif",
        "IF b1 > 1\nAND b2 < 3\nOR b3 != 4\nTHEN b4 = 1\nENDIF",
        "IF s1 == \"a\"\nAND s2 != \"b\"\nTHEN b1 = 1\nENDIF",
        "IF b1 = 1\nb2 = 2\nb3 = 3",
        "IFNE b1\nb2 = 1\nb3 = 1",
        "ifeq b1\nb2 = 1\nb3 = 1",
        "IFMI b1 b2 = 1\nb3 = 1",
        "IFPL b1\nb2 = 1\nb3 = 1",
        ":a\nGOTO :a\nGOSUB :a\nLOOP :a\nONGOTO b1 1 :a 2-3 :a\nONGOSUB b1 1 :a",
        ":a\ngoto :a\ngosub :a\nloop :a\nongoto b1 1 :a\nongosub b1 1 :a",
        ":a\nGOTOx :a\nGOSUBB :a",
        "FORb1 1 2 1\nNEXT",
        "IFb1 = 1\nb2 = 1\nb3 = 1",
        "ENDIFx",
        "IF b1 = 1",
        "PRINT \"a\", b1\nprint 1\nPrint s1\nPRINTx\nPRINT",
        "SAVE DEF \"a\"\nSAVE PICT \"a\", 1\nSAVE \"a\", b1\nSAVE",
        "SET ALEN a1 5\nSET ALENx\nSETALEN a1 5",
        "DRAW GRAPH 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\nDRAWGRAPH 1",
        "POOL1 1 2\nPOOL 1 2 3\nPOOL5 1 2",
        "CLR a1\nSORT a1\nCLR SCREEN 1\nSORT\nCLRa1",
        "XLSS 1, 2 = \"a\"\nXLSSN 1\nXLSD 1, 2 = 3\nXLSXD 1 2 = 4\nXLSXA 1 2 = \"b\"",
        "TIME = 3\nTIME += 3\nMTIME2 = 1\nMTIME = 1\nTIMEOUT += 2\nTIMEOUT = 1",
        "NFORMAT = 3.2\nNFORMAT = 3, 2\nNFORMATx = 1",
        "ZDD_CURS = 1\nZDD_GFRQ += 2\nMBRES = 3\nBUFF[2] = 1\nBUFF3 = 1\nSBUFF2 = \"a\"\nABUFF1[2] = 1",
        "a1[2] = 3\nb[2] = 3\ns1[2] = 65\ns2 = \"a\"\nb7 = 1",
        "MACRO \"TWICE\" b10\nMBRES = b10 * 2\nENDM\nb1 = TWICE 3\nTWICE 4",
        "/* a\nPRINT 1\n*/\n// PRINT 2\n*/ stray",
        "INCLUDE \"none\"",
    };
    for (const char *b : blocks)
        out.push_back(QString::fromLatin1(b));
    for (const QString &odd : odd_letters) {
        for (const char *w : {"FOR", "NEXT", "SWITCH", "CASE", "BREAK", "ENDS", "IF", "THEN", "ELSE", "ENDIF",
                              "GOSUB", "GOTO", "LOOP", "PRINT", "OR", "AND", "SCREEN", "DEFAULT", "IFNE"}) {
            const QString kw = QString::fromLatin1(w);
            for (qsizetype at = 0; at < kw.size(); ++at) {
                QString v = kw;
                v.replace(at, 1, odd);
                out.push_back(QStringLiteral(":a\nSWITCH b1\nFOR b2 1 2 1\n") + v +
                              QStringLiteral(" :a\nNEXT\nENDS"));
            }
        }
    }

    // Aliases and macros named like keywords or like the start of one, and keywords that begin them.
    const char *const named[] = {
        "DFB: \"PRI\"\nPRI = 1\nPRINT 1\nb1 = PRI + 2",
        "DFB: \"PRINTER\"\nPRINTER = 1\nPRINT 1\nPRINTE = 2",
        "DFB: \"FORx\"\nFORx = 1\nFOR b1 1 2 1\nNEXT",
        "DFB: \"SCREEN\"\nSCREEN = 1\nSCREEN 1",
        "DFB: \"b\"\nb = 1\nb1 = 2\nb2 = b + b1",
        "DFB: \"s\"\ns = 2\ns1 = \"a\"",
        "DFS: \"PATHS\"\nPATHS = PATH\ns1 = PATHS + PATH",
        "DFS: \"TA\"\nTA = TAB\ns1 = TA",
        "DFS: \"title\"\ntitle = \"a\"\nb1 = title[1]",
        "DFA: \"arr\"\narr[1] = 2\nb1 = arr[1]\nCLR arr\nSORT arr",
        "DFA: \"ABF\"\nABF[1] = 2\nABF 1, 2",
        "DFB: \"SIN\"\nb1 = SIN(1)\nb2 = SIN",
        "DFB: \"IFX\"\nIFX = 1\nIF b1 = 1\nTHEN IFX = 2\nENDIF",
        "DFB: \"n\" 5\nn = 1\nb1 = n + &n",
        "DFB: \"x\"\nxy = 1",
        "newname = 5\nnewname += 1\nb1 = newname",
        "MACRO \"PRI\"\nENDM\nPRI\nPRINT 1",
        "MACRO \"PRINT\"\nENDM\nPRINT 1",
        "MACRO \"SCRE\" b1\nMBRES = b1\nENDM\nSCREEN 1\nSCRE 2\nb2 = SCRE 3",
        "MACRO \"SET\"\nENDM\nSET ALEN a1 2\nSET 1",
        "MACRO \"S\" s1\nENDM\nS \"a\"\ns1 = S \"b\"",
        "MACRO \"b\"\nENDM\nb1 = 2",
        "MACRO \"FOR\"\nENDM\nFOR b1 1 2 1\nNEXT",
    };
    for (const char *n : named)
        out.push_back(QString::fromLatin1(n));

    // Generated lines: numeric assignments, and lines of keywords, parts of keywords, names and operators.
    std::mt19937 rng(1214);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    for (int i = 0; i < 200; ++i) {
        QString s = QStringLiteral("b%1 = b%2").arg(pick(1000) + 1).arg(pick(1000) + 1);
        for (size_t k = pick(5); k > 0; --k)
            s += QStringLiteral(" %1 %2").arg(QChar(u"+-*/"[pick(4)])).arg(pick(2) ? QStringLiteral("b%1").arg(pick(999) + 1) : QString::number(pick(100)));
        out.push_back(s);
    }
    std::vector<QString> pieces;
    for (const QString &w : table)
        pieces.push_back(w);
    for (const char *w : statement_words)
        pieces.push_back(QString::fromLatin1(w));
    for (const char *w : value_words)
        pieces.push_back(QString::fromLatin1(w));
    for (const char *w : string_words)
        pieces.push_back(QString::fromLatin1(w));
    for (const char *w : {"b1", "s1", "a1", "1", "2.5", "\"t\"", "=", "+", "(", ")", "[", "]", ",", "//", "x",
                          " ", "b", "s", ":a", "&b1", "0x1F", "-", "'a'", "C_R1"})
        pieces.push_back(QString::fromLatin1(w));
    for (int i = 0; i < 1000; ++i) {
        QString s;
        for (size_t k = pick(6) + 1; k > 0; --k) {
            QString p = pieces[pick(pieces.size())];
            switch (pick(6)) {
            case 0: p = p.left(qsizetype(pick(size_t(p.size())) + 1)); break; // a prefix
            case 1: p = p.toLower(); break;
            default: break;
            }
            s += p;
            if (pick(3))
                s += u' ';
        }
        out.push_back(s);
    }
    return out;
}

// What one script compiled to: the result, the program length, a digest of the program, the string
// table and the line table, and the alert text.
struct Recorded {
    int32_t rc = 0;
    uint32_t length = 0;
    QString digest;
    QString alert;
    bool operator==(const Recorded &) const = default;
};

QString escaped(const QString &s)
{
    QString e;
    for (QChar c : s) {
        if (c == u'\\')
            e += QStringLiteral("\\\\");
        else if (c == u'\n')
            e += QStringLiteral("\\n");
        else if (c == u'\t')
            e += QStringLiteral("\\t");
        else
            e += c;
    }
    return e;
}

QString unescaped(const QString &s)
{
    QString u;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == u'\\' && i + 1 < s.size()) {
            const QChar n = s.at(++i);
            u += n == u'n' ? QChar(u'\n') : n == u't' ? QChar(u'\t') : n;
        } else {
            u += s.at(i);
        }
    }
    return u;
}

class KeywordRecognition : public ScriptFixture {
protected:
    Recorded compiled(const QString &script)
    {
        headless.alerts.clear();
        chain_flag = 0;
        Recorded r;
        // One interpreter for all cases: a fresh one per case costs more than the compilation.
        ex->homepath = home;
        TCL_COMPILER c;
        r.rc = c.compile(script, ex.get());
        r.length = prglen;
        QCryptographicHash h(QCryptographicHash::Sha1);
        h.addData(QByteArrayView(reinterpret_cast<const char *>(ex->program.pbuff.get()), qsizetype(std::min(prglen, PBUFF_SIZE))));
        for (int i = 0; i < strcount && i < NUM_STRINGS; ++i) {
            h.addData(ex->program.strings[i].toUtf8());
            h.addData(QByteArrayView("\0", 1));
        }
        for (PC_P p : ex->program.line_list)
            h.addData(QByteArrayView(reinterpret_cast<const char *>(&p), sizeof p));
        r.digest = QString::fromLatin1(h.result().toHex().left(16));
        r.alert = headless.alerts.empty() ? QString() : headless.alerts.back().text;
        return r;
    }
};

TEST_F(KeywordRecognition, ProgramsAsRecorded)
{
    const std::vector<QString> cases = recognition_cases();
    if (std::getenv("KOLV_RECORD_KEYWORD_FIXTURE")) {
        QFile f(fixture_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream out(&f);
        std::set<QString> written;
        for (const QString &script : cases) {
            if (!written.insert(script).second)
                continue;
            const Recorded r = compiled(script);
            out << escaped(script) << '\t' << r.rc << '\t' << r.length << '\t' << r.digest << '\t'
                << escaped(r.alert) << '\n';
        }
        GTEST_SKIP() << "recorded " << written.size() << " cases in " << qPrintable(fixture_path);
    }

    QFile f(fixture_path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(fixture_path);
    std::map<QString, Recorded> expected;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QStringList cols = in.readLine().split(u'\t');
        ASSERT_EQ(cols.size(), 5);
        expected[unescaped(cols[0])] = Recorded{cols[1].toInt(), cols[2].toUInt(), cols[3], unescaped(cols[4])};
    }
    // Every generated case is in the record, so a changed generator cannot quietly test less.
    for (const QString &script : cases)
        EXPECT_TRUE(expected.count(script)) << "not in the record: " << qPrintable(escaped(script));
    int differing = 0;
    for (const auto &[script, want] : expected) {
        const Recorded got = compiled(script);
        if (got == want)
            continue;
        if (++differing > 20)
            continue;
        ADD_FAILURE() << "script: " << qPrintable(escaped(script)) << "\n  recorded: " << want.rc << ' ' << want.length
                      << ' ' << qPrintable(want.digest) << ' ' << qPrintable(want.alert) << "\n  now:      " << got.rc
                      << ' ' << got.length << ' ' << qPrintable(got.digest) << ' ' << qPrintable(got.alert);
    }
    EXPECT_EQ(differing, 0) << "of " << expected.size() << " recorded cases";
}

} // namespace
