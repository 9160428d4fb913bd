// The interpreter's run: run start, the main loop, the end-of-run release and the runtime error report.
#include "engine/TCL_EXECUTE.h"
#include "engine/handlers.h"
#include "engine/arrays.h"
#include "engine/extension.h"
#include "engine/output_files.h"
#include "engine/timers.h"
#include "engine/translated.h"
#include "engine/whole_file.h"

#include "platform/Platform.h"
#include "engine/convert.h"
#include "engine/paths.h"
#include "engine/timebase.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <exception>
#include <optional>

TCL_EXECUTE::TCL_EXECUTE()
{
    tcle = this;
    extension_detail::ensure_built();
}

TCL_EXECUTE::~TCL_EXECUTE()
{
    if (tcle == this)
        tcle = nullptr;
}

uint16_t TCL_EXECUTE::operandOutside(PC_P &ic)
{
    fail(RT_MEMORY_ERROR);
    ic = PBUFF_SIZE;
    return 0;
}

double *TCL_EXECUTE::rdvar(PC_P &ic)
{
    double *p = varref_address(rd32(ic));
    if (!p) {
        fail(RT_MEMORY_ERROR);
        return &scratch;
    }
    return p;
}

int32_t TCL_EXECUTE::break_prog()
{
    return stop_chord_held() ? 1 : 0;
}

namespace {

uint16_t millimetres(uint16_t pixels, double factor)
{
    return uint16_t(trunc16(pixels / 96.0 * factor));
}

} // namespace

// Steps 7 to 18 of the run start: they run inside the protected block.
void TCL_EXECUTE::startRun()
{
    close_script_archive();
    const QList<QRect> displays = platform::current().displays();
    screen1 = 0;
    numscreens = uint16_t(displays.size());
    const QRect d1 = displays.isEmpty() ? QRect() : displays.first();
    scrnxs1 = uint16_t(d1.width());
    scrnys1 = uint16_t(d1.height());
    display1_xs = scrnxs1;
    display1_ys = scrnys1;
    globxs = display1_xs;
    globys = display1_ys;
    scrnxs1_mm = millimetres(scrnxs1, 25.4);
    scrnys1_mm = millimetres(scrnys1, 25.4);
    if (displays.size() > 1) {
        const QRect d2 = displays.at(1);
        screen2 = 1;
        scrnxs2 = uint16_t(d2.width());
        scrnys2 = uint16_t(d2.height());
        display2_xs = scrnxs2;
        display2_ys = scrnys2;
        // Display 2 has always been given with the factor 2.54; scripts that place stimuli by these
        // values rely on it.
        scrnxs2_mm = millimetres(scrnxs2, 2.54);
        scrnys2_mm = millimetres(scrnys2, 2.54);
    }
    scrnxs = scrnxs1;
    scrnys = scrnys1;
    window1 = session1 = window2 = session2 = oglview = nullptr;
    forcew2only = 0;
    fncnt = swcnt = stck_cnt = mstck_cnt = 0;
    userinfo.userid.clear();
    userinfo.subcode1.clear();
    userinfo.subcode2.clear();
    userinfo.vname.clear();
    userinfo.nname.clear();
    TimeOut = 0.0;
    tboxp = nullptr;
    lockflag = 0;
    cursor_visible = 1;
    lcd_present = false; // the device links' run start finds the panel
    buttons.clear();
    buttonstype.clear();
    ResetAuto();
    // The string variables' alias storage and the texts are emptied; the first run start of a process
    // finds them empty and null already and leaves their memory untouched. An item whose text is null
    // stays as it is, so a run start writes none of the memory of items never set.
    if (!texts_untouched) {
        for (QString &s : sbuffersa)
            s = QStringLiteral("");
        for (DTEXT &d : dtext)
            if (!d.text.isNull())
                d.text = QString();
    }
    texts_untouched = false;
    dtext_emptied = true;
    RelTime = GetMs();
    StartTime = GetMs();
    run_extensions_start(*this);
    stop_chord_new_run();
    bgt_timer(1);
}

void TCL_EXECUTE::unknownInstruction(uint16_t code, PC_P &ic)
{
    platform::current().alert(QStringLiteral("Execution Error!"),
                              QStringLiteral("Unknown Instr: %1").arg(code, 4, 16, QLatin1Char('0')),
                              {QStringLiteral("OK")});
    endRun(ic);
}

// Everything a run created is released, in this order, however the run ended: the subsystems release
// what they made (their windows, ports, devices and sounds), then the engine forgets the run's windows
// and releases its timers, string constants and arrays.
void TCL_EXECUTE::releaseRun()
{
    bgt_timer(0);
    run_extensions_end(*this);
    close_script_archive(this); // an archive being written is finished and put in place

    window1 = window2 = window3 = nullptr;
    session1 = session2 = session3 = nullptr;
    glview = glview1 = glview2 = glview3 = oglview = nullptr;
    for (TWINDOW &t : twindows)
        t = TWINDOW{};
    cursor_visible = 1;
    stop_all_timers();
    release_run_files(*this);
    buttons.clear();
    buttonstype.clear();
    // A compiled program runs once: its string constants go with the run.
    program.strings.clear();
    release_run_arrays();
}

// The line of the runtime error and its alert. Returns the line the editor marks: 0 for an error in an
// include file, else the line in the main script file.
int32_t TCL_EXECUTE::reportError()
{
    flushEvents();
    if (rterror == NO_RTERROR)
        return 0;

    // L: the 1-based line of the expanded text whose code holds the stop position. A stop behind the
    // start of the last line lies on the last line (no later line's entry marks its end).
    const std::vector<PC_P> &line_list = program.line_list;
    int32_t L = 0;
    const auto found = std::find_if(line_list.begin(), line_list.end(), [this](PC_P at) { return at >= stop_ic; });
    if (found != line_list.end())
        L = int32_t(found - line_list.begin());
    else if (!line_list.empty())
        L = int32_t(line_list.size());

    const SUBFILE *const subfiles = program.includes.subfiles;
    const SUBFILE *inFile = nullptr;
    const int32_t files = std::min(program.includes.subfnum, int32_t(NUM_SUBFILES));
    for (int32_t i = 0; i < files; ++i)
        if (subfiles[i].startline < L + 1 && L + 1 < subfiles[i].startline + subfiles[i].lines) {
            inFile = &subfiles[i];
            break;
        }
    const int32_t mainLine = program.includes.main_line(L);

    platform::current().playSound(QStringLiteral("Frog"));
    const QString text = QString::fromLatin1(rterror_text(rterror));
    QString title;
    if (inFile)
        title = QStringLiteral("Runtime error %1 in Subfile: %2 near Line %3")
                    .arg(text, inFile->sfile, QString::number(L + 1 - inFile->startline));
    else if (rterror == RT_BREAK_ERROR)
        title = QStringLiteral("Program stopped");
    else
        title = QStringLiteral("Runtimer Error near line: %1!").arg(mainLine);
    platform::current().alert(title, text, {QStringLiteral("OK")});
    return inFile ? 0 : mainLine;
}

int32_t TCL_EXECUTE::tcl_execute(PC_P ic)
{
    rterror = NO_RTERROR;
    pending_error = NO_RTERROR;
    icount = 0;
    stop_ic = ic;
    // The system version: a "Windows" version text gives the number behind its first eight characters,
    // every other system 6.0. This program runs on Linux, whose version text never begins so, and asking
    // for the text would read the system's release file at every run start.
    sysvers = 6.0;
    endline = QStringLiteral("\r\n");
    userinfo.userid = QStringLiteral("");
    globalpath = QStringLiteral("");
    font = QStringLiteral("Helvetica");
    number_format = QStringLiteral("%.4f");
    numchans = 0;
    loadflag = 0;
    cpu_sleep = 0.0;
    next = uint32_t(trunc64(GetUs()));

    // A relative file name means the same in every front end: while the script runs, its home folder is
    // the working folder; the caller's folder comes back when the run ends.
    const QString callerFolder = QDir::currentPath();
    const bool inHome = !homepath.isEmpty() && QDir::setCurrent(homepath);

    // A write kept waiting by another program's lock of its file waits as the script's waits do, and the
    // stop chord ends it while the script runs; the run's last writes, as it ends, wait without the chord.
    // The caller's way of waiting (the workbench's dialog) shows the wait and spends its pauses; it comes
    // back with the caller's folder.
    struct RunLockWait {
        LockWait caller = set_lock_wait(LockWait());
        RunLockWait() { install(true); }
        ~RunLockWait() { set_lock_wait(std::move(caller)); }
        void install(bool stoppable)
        {
            set_lock_wait([outer = caller, stoppable](const QString &path, qint64 waitedMs, long pauseMs) {
                return run_lock_wait(path, waitedMs, pauseMs, stoppable, outer);
            });
        }
        RunLockWait(const RunLockWait &) = delete;
        RunLockWait &operator=(const RunLockWait &) = delete;
        void ending() { install(false); }
    } lockWait;

    std::exception_ptr foreign;
    try {
        startRun();
        mainLoop();
    } catch (const std::exception &e) {
        platform::current().alert(QStringLiteral("Execution Error!"),
                                  QStringLiteral("Error: ") + QString::fromUtf8(e.what()), {QStringLiteral("OK")});
    } catch (...) {
        foreign = std::current_exception();
    }
    // A statement that threw while it completed with a text cut short: the cut was its first error.
    takePendingError();
    lockWait.ending();
    releaseRun();
    const bool rethrow = foreign && rterror == NO_RTERROR;
    const int32_t line = reportError();
    if (inHome)
        QDir::setCurrent(callerFolder);
    if (rethrow)
        std::rethrow_exception(foreign);
    return line;
}

// Runs translated statements from r on (its statement counted already) for as long as the statement
// behind each has a record and no background pass falls due on it: the main loop counts that statement
// and makes the pass. Returns none, with ic at the statement to run next and at on the last one run; or
// the record that declined, whose statement (counted) the main loop runs from the program buffer.
// Nothing is stored or jumped to before a record's last step, so a record that declines has had no
// effect.
//
// Each record names the operation it runs (Record::Op) and keeps the records that follow it along each
// of its ways once they were found, so a record is reached with one jump through the table of labels
// (computed goto) and no look-up.
const translated::Record *TCL_EXECUTE::runTranslated(translated::Run &run, const translated::Record *first,
                                                     PC_P &ic, PC_P &at)
{
    using translated::Record;
    const uint8_t *const prog = program.pbuff.get();
    // The statement count and the position live in registers here: nothing the records run reads them.
    uint32_t count = icount;
    PC_P pc = ic;
    Record *r = const_cast<Record *>(first);
    Record *previous = r;
    bool c = false;

    static const void *const dispatch[Record::OP_COUNT] = {
        &&set_one, &&set_add, &&set_sub, &&set_mul, &&set_div, &&set_mul_add, &&set_add_element, &&add_to,
        &&sub_from, &&set_expr, &&store_element, &&store_at, &&if_eq, &&if_ne, &&if_lt, &&if_le, &&if_gt,
        &&if_ge, &&if_rem_eq, &&if_rem_ne, &&if_expr, &&then_op, &&next_op, &&jump_op, &&none};

// Goes on at position PC through the link LINK: leaves when a background pass falls due on the statement
// there; else counts that statement and runs its record (the NONE record of a position without one
// takes the count back and leaves).
#define KOLV_GO_ON(PC, LINK)                                                                                 \
    do {                                                                                                     \
        pc = (PC);                                                                                           \
        if (((count + 1) & (BGPASS_INTERVAL - 1)) == 0) [[unlikely]]                                         \
            goto leave;                                                                                      \
        Record *following = r->LINK;                                                                         \
        if (!following) [[unlikely]]                                                                         \
            following = r->LINK = run.follow(prog, pc);                                                      \
        ++count;                                                                                             \
        previous = r;                                                                                        \
        r = following;                                                                                       \
        goto *dispatch[r->op_code];                                                                          \
    } while (0)

    goto *dispatch[r->op_code];

set_one:
    *r->target = *r->x;
    KOLV_GO_ON(r->next, link);
set_add:
    *r->target = *r->x + *r->y;
    KOLV_GO_ON(r->next, link);
set_sub:
    *r->target = *r->x - *r->y;
    KOLV_GO_ON(r->next, link);
set_mul:
    *r->target = *r->x * *r->y;
    KOLV_GO_ON(r->next, link);
set_div:
    *r->target = *r->x / *r->y;
    KOLV_GO_ON(r->next, link);
set_mul_add: {
    // Two roundings, as the operators run one after the other: no fused multiply-add.
    const double product = *r->x * *r->y;
    *r->target = product + *r->z;
    KOLV_GO_ON(r->next, link);
}
set_add_element: {
    // The element as the array-element function reads it; any index but 1..size goes the long way.
    const ABUFF &arr = *r->element_array;
    const int32_t i = trunc32(*r->y);
    double v;
    if (i >= 1 && uint32_t(i) <= arr.SIZE && arr.ADRESS) [[likely]]
        v = *r->x + arr.ADRESS[i - 1];
    else if (!translated::evaluate_general(r->a, v))
        goto decline;
    *r->target = v;
    KOLV_GO_ON(r->next, link);
}
add_to:
    *r->target += *r->x;
    KOLV_GO_ON(r->next, link);
sub_from:
    *r->target -= *r->x;
    KOLV_GO_ON(r->next, link);
set_expr: {
    double v;
    if (!translated::evaluate(r->a, v)) [[unlikely]]
        goto decline;
    if (r->op == OP_EQU) [[likely]]
        *r->target = v;
    else
        combine_number(*r->target, r->op, v);
    KOLV_GO_ON(r->next, link);
}
store_at: {
    // Index 0 (the write position of a numbered array, an error of an alias array) stays with the
    // program-buffer path, as does an index outside the array.
    const double index = *r->y;
    double v;
    double *const element = index == 0 ? nullptr : translated::stored_element(*r->array, index);
    if (!element || !translated::evaluate(r->a, v)) [[unlikely]]
        goto decline;
    if (r->op == OP_EQU) [[likely]]
        *element = v;
    else
        combine_number(*element, r->op, v);
    KOLV_GO_ON(r->next, link);
}
store_element: {
    double index, v;
    // Index 0 (the write position of a numbered array, an error of an alias array) stays with the
    // program-buffer path, as does an index outside the array.
    if (!translated::evaluate(r->b, index) || index == 0) [[unlikely]]
        goto decline;
    double *const element = translated::stored_element(*r->array, index);
    if (!element || !translated::evaluate(r->a, v)) [[unlikely]]
        goto decline;
    if (r->op == OP_EQU) [[likely]]
        *element = v;
    else
        combine_number(*element, r->op, v);
    KOLV_GO_ON(r->next, link);
}
if_eq:
    c = *r->x == *r->y;
    goto condition;
if_ne:
    c = !(*r->x == *r->y);
    goto condition;
if_lt:
    c = *r->x < *r->y;
    goto condition;
if_le:
    c = *r->x <= *r->y;
    goto condition;
if_gt:
    c = *r->x > *r->y;
    goto condition;
if_ge:
    c = *r->x >= *r->y;
    goto condition;
if_rem_eq:
    c = integer_operator(OP_PERC, *r->x, *r->y) == *r->z;
    goto condition;
if_rem_ne:
    c = !(integer_operator(OP_PERC, *r->x, *r->y) == *r->z);
    goto condition;
if_expr: {
    double a, b;
    if (!translated::evaluate(r->a, a) || !translated::evaluate(r->b, b)) [[unlikely]]
        goto decline;
    c = getcmparg(r->op, a, b);
    goto condition;
}
condition:
    cond_flag = c;
    // THEN is a statement of its own: it runs here unless the statement count reaches a background
    // pass on it, which the main loop makes in front of it.
    if (r->kind == Record::IF_THEN && ((count + 1) & (BGPASS_INTERVAL - 1)) != 0) [[likely]] {
        ++count;
        if (c)
            KOLV_GO_ON(r->after_then, link_then);
        KOLV_GO_ON(r->if_false, link_false);
    }
    KOLV_GO_ON(r->next, link);
then_op:
    if (cond_flag)
        KOLV_GO_ON(r->next, link);
    KOLV_GO_ON(r->if_false, link_false);
next_op: {
    if (fncnt <= 0) [[unlikely]]
        goto decline; // the stack error
    const FOR_NEXT_STACK &f = fnstack[size_t(fncnt - 1)];
    const double inc = f.loop_inc;
    const double value = *f.buffer + inc;
    *f.buffer = value;
    if (!(inc > 0 ? value <= f.loop_end : value >= f.loop_end)) [[unlikely]] {
        --fncnt;
        KOLV_GO_ON(r->next, link);
    }
    // Back to the body: the loop's start, and its record, are those of the last time round.
    if (f.start_pc != r->loop_pc) [[unlikely]] {
        r->loop_pc = f.start_pc;
        r->link_loop = nullptr;
    }
    KOLV_GO_ON(r->loop_pc, link_loop);
}
jump_op:
    KOLV_GO_ON(r->next, link);
none:
    // No record at the position reached: that statement is not counted here, the main loop counts it.
    --count;
    r = previous;
    goto leave;
decline:
    ic = pc;
    icount = count;
    return r;
leave:
    ic = pc;
    at = r->at;
    icount = count;
    return nullptr;
#undef KOLV_GO_ON
}

// The program position lives in stop_ic: handlers get its address anyway, and the error report and the
// exception path find the place where the run stopped there. A handler that sets rterror ends the run
// right behind it.
void TCL_EXECUTE::mainLoop()
{
    const StatementHandler *const handlers = statement_handlers().data();
    const uint8_t *const prog = program.pbuff.get();
    // The translated statements of this run (translated.h); none when they are turned off, or when the
    // system has no memory for their table.
    std::optional<translated::Run> translation;
    if (translate_statements)
        translation.emplace();
    translated::Run *const fast = translation && translation->usable() ? &*translation : nullptr;
    PC_P &ic = stop_ic;
    PC_P at = ic;
    if (rterror) [[unlikely]] {
        if (ic > PBUFF_SIZE - 2)
            ic = std::min(at, PBUFF_SIZE) + 2;
        return;
    }
    for (;;) {
        if (ic > PBUFF_SIZE - 2) [[unlikely]] {
            // Running up to the buffer's very end is a normal end (and the way a handler ends the run);
            // any other place outside it is a memory error. A read outside the buffer left the position
            // at its end: the statement's own place names the line.
            if (ic != PBUFF_SIZE)
                fail(RT_MEMORY_ERROR);
            if (rterror)
                ic = std::min(at, PBUFF_SIZE) + 2;
            break;
        }
        uint16_t code = load_u16(prog + ic);
        if (code == END_MARKER) [[unlikely]]
            break;
        if ((++icount & (BGPASS_INTERVAL - 1)) == 0) [[unlikely]] {
            bgtasks();
            if (break_prog()) {
                fail(RT_BREAK_ERROR);
                break;
            }
        }
        at = ic;
        ic += 2;
        // The frequent statements of loop bodies run through their records, one after the other, as long
        // as they have one (translated.h).
        if (fast && translated::translatable(code)) [[likely]] {
            if (const translated::Record *r = fast->find(prog, at)) {
                const translated::Record *declined = runTranslated(*fast, r, ic, at);
                if (!declined) [[likely]]
                    continue;
                at = declined->at;
                ic = at + 2;
                code = declined->code;
            }
        }
        // The statements of nearly every loop body run here directly: the same code as their handlers
        // (h_buff_r, h_next, h_if, h_then, h_jump, h_nothing), without the indirect call. The engine runs
        // these codes itself; no subsystem can take them.
        switch (code) {
        case I_BUFF_R:
            assignVariable(ic);
            break;
        case I_NEXT:
            nextStep(ic);
            break;
        case I_IF:
            ifStatement(ic);
            break;
        case I_THEN:
            thenStatement(ic);
            break;
        case I_ELSE:
        case I_GOTO:
            ic = rdtarget(ic);
            break;
        case I_ENDIF:
            break;
        default: {
            const StatementHandler h = code < OPCODE_COUNT ? handlers[code] : nullptr;
            if (!h) [[unlikely]] {
                unknownInstruction(code, ic);
                return; // the run ends: nothing follows the loop
            }
            h(*this, ic);
        }
        }
        if ((rterror | pending_error) != 0) [[unlikely]] {
            // A statement that completed with a text cut short may have jumped: its own place names the
            // line of the error.
            if (pending_error) {
                takePendingError();
                ic = at + 2;
            } else if (ic > PBUFF_SIZE - 2) {
                ic = std::min(at, PBUFF_SIZE) + 2;
            }
            break;
        }
    }
}
