// The SPIL compiler: translates a .spl source text against a definition file into the byte code that the
// recorder and the host's SPIL machine run. It reports everything in the print window (messages, and the
// listing when the source asks for it), can write the listing into a file, save the binary program and
// upload it to the recorder. Compiling never stops at an error: each error is one message line and the
// next source line is compiled.
#pragma once

#include "engine/whole_file.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>

namespace spil {

// Room for the code being generated.
constexpr int CODE_MAX = 8192;
// Open IF levels and pending OR jumps.
constexpr int IF_LEVELS = 16;
constexpr int OR_JUMPS = 32;
// Function operands inside one another (ABS(SIN(...))): deeper nesting is a compile error.
constexpr int MAX_OPERAND_NESTING = 64;
// Arrays of a program and the size of a text variable.
constexpr int NUM_ARRAYS = 6;
constexpr int TEXT_SLOT = 24;

class SPL_COMPILER {
public:
    SPL_COMPILER();
    ~SPL_COMPILER();

    // The source file: names in the source resolve against its folder, and its name heads the messages.
    QString fileurl;

    // Compiles the text (the editor's document text); always 0.
    int compile(const QString &text);

    // What the last compilation produced: the code from "US" on, the memory need, and the number of
    // error messages printed.
    QByteArray code() const { return QByteArray(reinterpret_cast<const char *>(urtsbuff), rtsp); }
    int memoryNeed() const { return memneed; }
    int errorCount() const { return errors; }

private:
    struct Line;

    // Messages and listing.
    void Print(const QString &text);
    void doprint(const QByteArray &text);
    void error(const char *message);
    void fatal(const QString &text); // an "Error: ..." line of its own

    // Token reading.
    int ChkToken(const QByteArray &s, int &pos, int &index);
    int GetOperator(const QByteArray &s, int &pos);
    int GetOP(const QByteArray &s, int &pos, int reg);
    bool expect(const QByteArray &s, int &pos, char c);
    int readNumber(const QByteArray &s, int &pos, bool &ok);
    // The next argument of a list: the blanks and commas before it skipped, one token read; returns the
    // token's kind (index as ChkToken sets it). Every argument reader below goes through it.
    int argumentToken(const QByteArray &s, int &pos, int &index);
    int readChannel(const QByteArray &s, int &pos); // 0-based definition channel, -1 none
    // The '(' that opens a function's arguments; reports the operand error when it is missing.
    bool openArguments(const QByteArray &s, int &pos);
    // The next argument as a long variable: its memory offset, -1 when it is none.
    int lbuffArgument(const QByteArray &s, int &pos);

    // Code generation.
    bool room(int n);
    void op(uint8_t code);
    void byteOperand(const char *form, int value);
    void wordOperand(int value);
    void longOperand(uint32_t value);
    void textOperand(const QByteArray &text); // length byte and characters, converted for the display
    int placeholder(bool longBranch);
    void resolve(int at, int target, bool longBranch, const char *label);
    int memOffset1(int kind, int n); // 1-byte offset of BUFFn (kind 0) or LBUFFn (kind 1); -1 error
    int arrayOffset(int n) const;

    // Source structure.
    void head(const QByteArray &line);
    void rtzd(const QByteArray &line);
    void tail(const QByteArray &line);
    void statement(const QByteArray &s, int pos);
    void assignment(const QByteArray &s, int pos, int kind, int index);
    void arrayStatement(const QByteArray &s, int pos, int n);
    void textStatement(const QByteArray &s, int pos, int n);
    bool expression(const QByteArray &s, int &pos);
    void ifStatement(const QByteArray &s, int pos);
    void orStatement();
    void thenStatement(const QByteArray &s, int pos);
    void elseStatement(const QByteArray &s, int pos);
    void endifStatement();
    void otherStatement(int kind, int index, const QByteArray &s, int pos);
    QString resolvePath(const QString &name) const;

    // Operand helpers of GetOP.
    int channelFunction(const QByteArray &s, int &pos, int reg, uint8_t w1, uint8_t l1, uint8_t w2, uint8_t l2);
    int hpFunction(const QByteArray &s, int &pos, int reg);
    int lpFunction(const QByteArray &s, int &pos, int reg, int k);
    int tFunction(const QByteArray &s, int &pos, int reg, int k);

    int size = 0; // 1 while the statement has a long target
    int deffile_ready = 0;
    uint8_t urtsbuff[CODE_MAX] = {};
    int rtsp = 0;
    int urtsp = 0;
    int pass = 0;
    int ifstck = -1;
    int ifitis[IF_LEVELS] = {};
    int thenitis[IF_LEVELS] = {};
    int uitwp[IF_LEVELS] = {};
    int ujmpstack[OR_JUMPS] = {};
    int jmpflg[OR_JUMPS] = {};
    int jmpnum = 0;
    int urtslbranch = 0;
    int MAXVAR = 0;
    int SVMAX = 0;
    int ALEN[NUM_ARRAYS] = {};
    int aflgs[NUM_ARRAYS] = {};
    bool alenSet[NUM_ARRAYS] = {};
    int memneed = 0;
    bool nrt = false;
    QByteArray laststr;
    std::unique_ptr<WholeFile> opfp;
    QString listingName;
    int dbgw = 0;
    QHash<QByteArray, int> buff_alias_table;
    QHash<QByteArray, int> lbuff_alias_table;
    qsizetype longestAlias = -1; // the longest name in the alias tables (-1: none)
    int operandDepth = 0;        // function operands open around the one being compiled
    QByteArray curline;
    int errors = 0;
    bool overflowReported = false;
};

// The editor's Compile and Run on a .spl document: one compiler on the text of the file at path.
void compile_spil_document(const QString &path, const QString &text);

} // namespace spil
