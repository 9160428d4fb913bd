// The interpreter: one object runs one compiled program from its first operation code to its end, on the
// main thread. It owns the compiled program (program.h).
#pragma once

#include "engine/TCL_structs.h"
#include "engine/checks.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <memory>

class QFile;
class QObject;

class TCL_EXECUTE;
namespace translated {
struct Record;
class Run;
}

// The numeric comparison of the condition statements: a is the left operand, b the right one. CMP_NE
// is true when either is NaN; the others are false then.
inline bool getcmparg(uint16_t code, double a, double b)
{
    switch (code) {
    case CMP_EQ: return a == b;
    case CMP_NE: return !(a == b);
    case CMP_GE: return a >= b;
    case CMP_LE: return a <= b;
    case CMP_LO: return a < b;
    case CMP_GR: return a > b;
    case CMP_MI: return a < b;
    case CMP_PL: return a >= b;
    default: return false;
    }
}

// A statement handler: called with the position behind its operation code; reads its operands in program
// order and leaves ic behind the last one, or sets rterror.
using StatementHandler = void (*)(TCL_EXECUTE &ex, PC_P &ic);
using HandlerTable = std::array<StatementHandler, OPCODE_COUNT>;

class TCL_EXECUTE {
public:
    TCL_EXECUTE();  // `init`: makes this object the one that tcle names
    ~TCL_EXECUTE(); // tcle becomes none when it still names this object
    TCL_EXECUTE(const TCL_EXECUTE &) = delete;
    TCL_EXECUTE &operator=(const TCL_EXECUTE &) = delete;

    // ---- Run and main loop ----
    // Runs the program at ic (the start of program.pbuff). Returns 0 after a normal end, an unknown instruction,
    // an exception, a chain request or a runtime error in an include file; otherwise the line of the
    // runtime error in the main script file.
    int32_t tcl_execute(PC_P ic);
    // 1 when the stop chord (Shift + Option + Command) is held.
    int32_t break_prog();
    // A handler that ends the run normally (CHAIN) moves the position to the end of the program buffer,
    // where the main loop stops as at the end marker; the loop itself stays free of a stop flag.
    static void endRun(PC_P &ic) { ic = PBUFF_SIZE; }
    // Records a runtime error unless the run already has one: the first error of a run is the one reported.
    void fail(uint16_t code)
    {
        if (code && !rterror)
            rterror = code;
    }
    // A string item that cannot give its text (a string variable, character or text item outside its
    // range, a cell outside the sheet): the expression ends with the text built so far, the statement
    // still completes with it, and the run ends with the index error at the main loop's next test. While
    // the statement completes, rterror stays clear so that it acts on the text; the error waits in
    // pending_error, recorded only as the run's first error.
    void cutText()
    {
        ++text_cuts;
        if (!rterror && !pending_error)
            pending_error = RT_INDEX_ERROR;
    }
    // A code without a handler: the "Execution Error!" alert, then the run ends without a report. Also for
    // a second keyword whose statement group has not come alive yet.
    void unknownInstruction(uint16_t code, PC_P &ic);

    // ---- Operand reads (bounds-checked against the program buffer) ----
    // A read outside the buffer sets rterror to RT_MEMORY_ERROR, moves ic to the buffer's end (so every
    // further read fails too) and yields 0.
    uint16_t rd16(PC_P &ic)
    {
        if (ic > PBUFF_SIZE - 2) [[unlikely]]
            return operandOutside(ic);
        uint16_t v = load_u16(program.pbuff.get() + ic);
        ic += 2;
        return v;
    }
    uint32_t rd32(PC_P &ic)
    {
        if (ic > PBUFF_SIZE - 4) [[unlikely]]
            return operandOutside(ic);
        uint32_t v = load_u32(program.pbuff.get() + ic);
        ic += 4;
        return v;
    }
    double rdf64(PC_P &ic)
    {
        if (ic > PBUFF_SIZE - 8) [[unlikely]]
            return operandOutside(ic);
        double v = load_f64(program.pbuff.get() + ic);
        ic += 8;
        return v;
    }
    // A 4-byte variable reference; a reference that names nothing sets RT_MEMORY_ERROR and yields a
    // scratch double, so the caller can go on without a null test.
    double *rdvar(PC_P &ic);
    // rdvar with the numbered variables, the target of nearly every assignment, decoded inline.
    double *rdvarFast(PC_P &ic)
    {
        if (ic <= PBUFF_SIZE - 4) [[likely]] {
            const uint32_t ref = load_u32(program.pbuff.get() + ic);
            if (is_numbered_variable(ref)) [[likely]] {
                ic += 4;
                return &buffers[ref];
            }
        }
        return rdvar(ic);
    }
    // A jump target: checked to lie inside the program buffer.
    PC_P rdtarget(PC_P &ic)
    {
        const PC_P target = rd32(ic);
        if (target > PBUFF_SIZE - 2) [[unlikely]] {
            fail(RT_MEMORY_ERROR);
            return PBUFF_SIZE;
        }
        return target;
    }

    // ---- Expression evaluators ----
    double getnum(PC_P &ic);  // a numeric expression
    QString getstr(PC_P &ic); // a string expression
    // The string comparison of IFS and string CASE: CMP_EQ tests equality, any other code inequality.
    static bool getcmpargs(uint16_t code, const QString &a, const QString &b);

    // ---- Assignments ----
    // The numeric assignment, the one store of every numeric target (variables, array elements, settings):
    // reads the operator word at ic (OP_EQU .. OP_YEQU) and the expression behind it, and combines the
    // value into target. Leaves ic behind the expression; stores nothing when the expression failed.
    void assign_number(double &target, PC_P &ic)
    {
        const uint16_t op = rd16(ic);
        const double v = getnum(ic);
        if (rterror) [[unlikely]]
            return;
        if (op == OP_EQU) [[likely]]
            target = v;
        else
            combine_number(target, op, v);
    }
    // I_BUFF_R and I_MBRES_R: a variable reference, then assign_number. The main loop runs it without
    // the handler table, as the most frequent statement.
    void assignVariable(PC_P &ic)
    {
        double *target = rdvarFast(ic);
        if (rterror) [[unlikely]]
            return;
        assign_number(*target, ic);
    }
    // I_NEXT: steps the innermost loop's variable and goes back to the loop's body while the value has
    // not passed the end (from either side, by the sign of the step). Without an open loop the run
    // ends with the stack error. The main loop runs it without the handler table.
    void nextStep(PC_P &ic)
    {
        if (fncnt <= 0) [[unlikely]] {
            fail(RT_STACK_ERROR);
            return;
        }
        KOLV_ASSERT(fncnt <= NUM_LOOPS);
        const FOR_NEXT_STACK &f = fnstack[size_t(fncnt - 1)];
        const double inc = f.loop_inc;
        const double value = *f.buffer + inc;
        *f.buffer = value;
        const bool again = inc > 0 ? value <= f.loop_end : value >= f.loop_end;
        if (again) [[likely]]
            ic = f.start_pc;
        else
            --fncnt;
    }
    // I_IF: left expression, comparison, right expression; sets the condition flag. The main loop runs it
    // without the handler table, as it runs THEN and the plain jumps.
    void ifStatement(PC_P &ic)
    {
        const double a = getnum(ic);
        const uint16_t cmp = rd16(ic);
        const double b = getnum(ic);
        cond_flag = getcmparg(cmp, a, b);
    }
    // I_THEN: the target behind the THEN branch, a word the run does not use; jumps when the condition
    // was false.
    void thenStatement(PC_P &ic)
    {
        const PC_P if_false = rdtarget(ic);
        rd32(ic);
        if (!cond_flag)
            ic = if_false;
    }
    // The compound operators of assign_number (OP_PEQU .. OP_YEQU); any other word stores nothing.
    static void combine_number(double &target, uint16_t op, double v);

    // ---- Time, waits and the background pass ----
    void bgt_timer(uint16_t on);
    void nbgtask();
    void w32rloop();
    void flushEvents();
    void lock(int64_t ms);
    void UpdateTime();
    int ChkKey(); // the next key's character code, 1 for a mouse click, 0 for none (consumed)

    // ---- Script timers and automatic variables (background pass work) ----
    void HandleTimers();
    void HandleAutoVar();
    void ResetAuto();
    // SET TIMER: timer t (1..8; 0 turns all off) counts in variable bnum for ms milliseconds (a NaN ms is
    // the parameter error; a span beyond TIMER_MAX_SPAN_US either way is clamped to it).
    void SetTimer(int16_t t, int16_t bnum, double ms, int16_t flag, double p1, double p2, double p3, double p4);
    // AUTO: 0, or -1 for a record number outside 1..64 or a variable outside 1..1000.
    int16_t SetAutoVar(int16_t n, int16_t bnum, double inc, double min, double max, int32_t time, int16_t flag,
                       double gravity, int16_t sid1, int16_t sid2);
    // The value AUTO: 1 once after record n (0-based) has stepped, else 0.
    int16_t GetAuto(int16_t n);

    // ---- Print window ----
    void NewPrintWindow();
    void Print(const QString &s);

    // ---- Paths and files ----
    // The script path rule: every file name a statement takes passes through it.
    QString ConstructPath(const QString &t) const;
    // DEFINE PATH and DEFINE ZDATH: the base folder of the path rule and the recording folder.
    void SetGlobalPath(const QString &t);
    void SetGlobalZDath(const QString &t);
    // SELECT: a file panel (mode 0 open a file, 2 open a file or folder, any other save); the chosen path,
    // or the empty text when the user cancels.
    QString SelectFile(int32_t mode, const QString &opt1, const QString &opt2);
    // Whether a file or folder exists at exactly that path (no path rule inside).
    static bool ChkFile(const QString &path);
    // The output file: what SAVE writes goes straight into it (OUTPUT, APPEND, CLOSE OUTPUT).
    bool CreateFileA(const QString &path);
    bool WriteString(const QString &s);
    bool WriteNumber(double v);

    // ---- Fields (the system's names) ----
    uint16_t rterror = NO_RTERROR;
    // The error of a text cut short in the running statement (cutText); it becomes rterror when the
    // statement has completed, ahead of any error the statement met afterwards.
    uint16_t pending_error = NO_RTERROR;
    // Counts the texts cut short: an evaluator that sees it change during one of its items stops there.
    uint32_t text_cuts = 0;
    PC_P stop_ic = 0; // the program position of the run; where it stopped, for the error report

    uint16_t scrnxs = 0, scrnys = 0, scrnxp = 0, scrnyp = 0;
    uint16_t numscreens = 0;
    QObject *window1 = nullptr, *window2 = nullptr, *window3 = nullptr;
    int16_t w2_is_screen = 0;
    QObject *oglview = nullptr;
    QString windowtitle;
    int screen1 = 0, screen2 = -1; // display indices
    uint16_t scrnxs1 = 0, scrnys1 = 0;
    uint16_t display1_xs = 0, display1_ys = 0, display2_xs = 0, display2_ys = 0;
    uint16_t scrnxs1_mm = 0, scrnys1_mm = 0, scrnxs2_mm = 0, scrnys2_mm = 0;
    QObject *session1 = nullptr, *session2 = nullptr, *session3 = nullptr;
    uint16_t scrnxs2 = 0, scrnys2 = 0;
    // Content views of windows 1 to 3 and the current target view of the drawing statements.
    QObject *glview1 = nullptr, *glview2 = nullptr, *glview3 = nullptr;
    QObject *glview = nullptr;
    // The script controls and their kinds; new at every run start.
    QList<QObject *> buttons;
    QList<int16_t> buttonstype;

    // Loop, switch, subroutine and macro stacks (their records belong to the control statements).
    // Every push and pop checks its count: overflow and underflow end the run with RT_STACK_ERROR.
    static constexpr int NUM_LOOPS = 32;    // open FOR loops, and open SWITCHes
    static constexpr int NUM_RETURNS = 128; // GOSUB and macro return positions, each
    struct FOR_NEXT_STACK {
        PC_P start_pc = 0; // first instruction of the body
        PC_P end_pc = 0;   // behind the loop's I_NEXT
        double *buffer = nullptr;
        double loop_start = 0, loop_end = 0, loop_inc = 0;
    };
    struct SWITCH_STACK {
        double value = 0;
    };
    int16_t fncnt = 0, swcnt = 0, stck_cnt = 0, mstck_cnt = 0;
    std::array<FOR_NEXT_STACK, NUM_LOOPS> fnstack{};
    std::array<SWITCH_STACK, NUM_LOOPS> swstack{};
    std::array<PC_P, NUM_RETURNS> stackpointer{};
    std::array<PC_P, NUM_RETURNS> mstackpointer{};
    uint8_t cond_flag = 0; // the condition flag of IF, AND, OR, THEN

    QString globalzdath, dirpath, extens;
    // The output file; none when the script has none open.
    std::unique_ptr<QFile> fout;
    QString endline = QStringLiteral("\r\n");
    QString number_format = QStringLiteral("%.4f");
    QString font = QStringLiteral("Helvetica");

    QObject *doc = nullptr; // the document whose script runs; none for a start-menu run
    QUrl fileurl;
    QString homepath;
    // The run is the next script of a CHAIN: what the chain's runs share (the recorder port a script
    // named) goes on into it.
    bool chained = false;
    uint8_t forcew2only = 0;

    // The compiled program this interpreter runs: buffer, string table, line table and include files.
    Program program;

    // Instruction counter of the running run. Unsigned, so that it wraps after 2^32 statements instead
    // of overflowing: an endless loop is a legal script, and only its low 8 bits are ever asked.
    uint32_t icount = 0;

    // Whether the main loop runs the frequent statements through their translated form (translated.h).
    // Off, every statement runs from the program buffer: tclrun's --plain-interpreter, the reference the
    // differential tests compare the translated runs with.
    bool translate_statements = true;

private:
    void startRun();
    void mainLoop();
    const translated::Record *runTranslated(translated::Run &run, const translated::Record *r, PC_P &ic, PC_P &at);
    void releaseRun();
    int32_t reportError();
    // The error of a text cut short becomes the run's error: it came before any other of its statement.
    void takePendingError()
    {
        if (pending_error) {
            rterror = pending_error;
            pending_error = NO_RTERROR;
        }
    }
    uint16_t operandOutside(PC_P &ic);
    double scratch = 0;
};

// The print window for code without a reference to the interpreter: the text (in the system's 8-bit
// encoding) goes to the print window of the interpreter tcle names; nothing when there is none.
void cPrint(const char *text);
// One line for the system log: the text, two spaces and the number in the "%f" form.
void CLog(const char *utf8, double value);
// GetMs of the last scroll of the print window.
extern int64_t lastprint;



