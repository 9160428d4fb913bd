// The file statements: paths and file operations (DEFINE PATH, DEFINE ZDATH, DELFIL, FDELETE, FRENAME,
// FCOPY, FMAKEDIR, FRMDIR), the output file (OUTPUT, APPEND, SAVE, CLOSE OUTPUT), text files (LOAD TEXT,
// STRINGTABLE), array files and the variable store (AIMPORT, AEXPORT, SIMPORT, STORE, RESTORE). Each
// reads its operands, passes file names through the script path rule and calls the reader or writer.
//
// Stand-ins for the subsystems above: SAVE PICT draws through the screens, which register their own
// handler for the pair I_SAVE/I_IMAGE; until then it does what it does without a screen view (ADUMP's
// stand-in lives with the engine's other stand-ins). LOAD DEF, LOAD ZDDFILE, LOAD SPIL and SAVE DEF are the recorder's pairs.
#include "engine/array_io.h"
#include "engine/convert.h"
#include "engine/extension.h"
#include "engine/file_ops.h"
#include "engine/handlers.h"
#include "engine/item_list.h"
#include "engine/output_files.h"
#include "engine/text_files.h"

namespace {

// ---- Paths and file operations ----

void define_path(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString s = ex.getstr(ic);
    if (!ex.rterror)
        ex.SetGlobalPath(s);
}

void define_zdath(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString s = ex.getstr(ic);
    if (!ex.rterror)
        ex.SetGlobalZDath(s);
}

// DELFIL and FDELETE: a missing file is no error.
void h_delete(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString p = ex.getstr(ic);
    if (!ex.rterror)
        delete_file(ex.ConstructPath(p));
}

// FRENAME: a missing file or an existing target leaves everything as it was; no error.
void h_frename(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString a = ex.getstr(ic);
    const QString b = ex.getstr(ic);
    if (!ex.rterror)
        rename_file(ex.ConstructPath(a), ex.ConstructPath(b));
}

// FCOPY: a file that does not open, a copy onto itself, and a copy that fails half-way end the run.
void h_fcopy(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString a = ex.getstr(ic);
    const QString b = ex.getstr(ic);
    if (ex.rterror)
        return;
    const QString target = ex.ConstructPath(b);
    if (copy_file(ex.ConstructPath(a), target) != FileCopy::Done) {
        tell_kept_copy(ex, "FCOPY", target);
        ex.fail(RT_FILE_ERROR);
    }
}

// FMAKEDIR: a missing parent leaves everything as it was; no error.
void h_fmakedir(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString p = ex.getstr(ic);
    if (!ex.rterror)
        make_folder(ex.ConstructPath(p));
}

// FRMDIR evaluates its path and removes nothing: a script that names the wrong folder must not lose it.
void h_frmdir(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString p = ex.getstr(ic);
    if (!ex.rterror)
        (void)ex.ConstructPath(p);
}

// ---- The output file ----

// OUTPUT and both forms of APPEND: a file that another program's lock kept from being written tells the
// reason before the file error, as FCOPY does.
void h_output(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    if (ex.rterror)
        return;
    const QString path = ex.ConstructPath(name);
    if (!open_output(ex, path)) {
        tell_kept_copy(ex, "OUTPUT", path);
        ex.fail(RT_FILE_ERROR);
    }
}

// APPEND name: the file becomes the output file, written at its end. APPEND name, destination: the
// content of name is appended to the existing destination, and no output file stays open.
void h_append(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const QString destination = ex.getstr(ic);
    if (ex.rterror)
        return;
    const QString path = ex.ConstructPath(destination.isEmpty() ? name : destination);
    bool done = false;
    if (destination.isEmpty()) {
        done = append_output(ex, path);
    } else {
        close_output(ex);
        done = append_file(ex.ConstructPath(name), path) == FileCopy::Done;
    }
    if (!done) {
        tell_kept_copy(ex, "APPEND", path);
        ex.fail(RT_FILE_ERROR);
    }
}

void close_output_file(TCL_EXECUTE &ex, PC_P &)
{
    close_output(ex);
}

// SAVE item, ...: texts and numbers straight into the output file, as one change of it (under its lock);
// nothing without one. A write that fails (a full disk, or another program's lock not let go) ends the
// run rather than losing results unnoticed. SAVE DEF and SAVE PICT are second keywords of SAVE.
void h_save(TCL_EXECUTE &ex, PC_P &ic)
{
    if (ic <= PBUFF_SIZE - 2) {
        const uint16_t next = load_u16(ex.program.pbuff.get() + ic);
        if (next == I_SDEF || next == I_IMAGE)
            return run_second_keyword(ex, I_SAVE, ic);
    }
    if (!begin_output_change(ex, "SAVE")) {
        ex.fail(RT_FILE_ERROR);
        return;
    }
    run_item_list(
        ex, ic, I_SAVE_E,
        [&ex](const QString &s) {
            if (!ex.WriteString(s))
                ex.fail(RT_FILE_ERROR);
        },
        [&ex](double v) {
            if (!ex.WriteNumber(v))
                ex.fail(RT_FILE_ERROR);
        });
    end_output_change(ex);
}

// SAVE PICT without the screens: there is no screen view, so nothing is saved and no error is raised.
void save_pict_without_screens(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.getstr(ic);
    ex.getnum(ic);
}

// ---- Text files ----

void load_text(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double n = ex.getnum(ic);
    const QString match = ex.getstr(ic);
    const double offset = ex.getnum(ic);
    if (!ex.rterror)
        LoadText(ex.ConstructPath(name), trunc16(n), match, trunc16(offset));
}

// DEFINE TEXT n, text, weight: text item n (1 to 512) keeps its own copy of the text.
void define_text(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    const QString text = ex.getstr(ic);
    const double weight = ex.getnum(ic);
    if (ex.rterror)
        return;
    const int32_t item = trunc32(n);
    if (item < 1 || item > NUM_DTEXT) {
        ex.fail(RT_INDEX_ERROR);
        return;
    }
    dtext[item - 1].text = text;
    dtext[item - 1].weight = weight;
}

void h_stringtable(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    const QString name = ex.getstr(ic);
    const QString sep = ex.getstr(ic);
    const double lin = ex.getnum(ic);
    const double col = ex.getnum(ic);
    const double dstr = ex.getnum(ic);
    const double enc = ex.getnum(ic);
    if (ex.rterror)
        return;
    if (StrTable(trunc32(n), ex.ConstructPath(name), sep, lin, col, dstr, enc) != 0)
        ex.fail(RT_PARAM_ERROR);
}

// ---- Arrays and variables in files ----

void h_aimport(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double a = ex.getnum(ic);
    const double c = ex.getnum(ic);
    const double t = ex.getnum(ic);
    if (ex.rterror)
        return;
    const int16_t column = trunc16(c);
    if (column < 1 || AImport(ex.ConstructPath(name), trunc16(a), column, trunc_u16(t)) != 0)
        ex.fail(RT_PARAM_ERROR);
}

void h_aexport(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double a = ex.getnum(ic);
    ex.getnum(ic); // two numbers without effect
    ex.getnum(ic);
    if (ex.rterror)
        return;
    const QString path = ex.ConstructPath(name);
    QString reason;
    const int32_t r = AExport(ex, path, trunc16(a), &reason);
    // Told with its reason, as STORE tells it, before the statement's error.
    if (r != 0)
        tell_write_failure(ex, "AEXPORT", path, reason);
    if (r == AEXPORT_WRITE_FAILED)
        ex.fail(RT_FILE_ERROR);
    else if (r != 0)
        ex.fail(RT_PARAM_ERROR);
}

void h_simport(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double s = ex.getnum(ic);
    const double c = ex.getnum(ic);
    const double l = ex.getnum(ic);
    if (ex.rterror)
        return;
    if (SImport(ex.ConstructPath(name), trunc32(s), trunc32(c), trunc32(l)) != 0)
        ex.fail(RT_PARAM_ERROR);
}

// STORE raises no runtime error: the file is the old one or the complete new one, and a write that
// failed (a full disk, a folder that may not be written) is told in the print window. An undefined
// array writes nothing and says nothing.
void h_store(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double flags = ex.getnum(ic);
    if (ex.rterror)
        return;
    const QString path = ex.ConstructPath(name);
    QString reason;
    if (!Vars_Store(path, flags, &reason))
        tell_write_failure(ex, "STORE", path, reason);
}

void h_restore(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double flags = ex.getnum(ic);
    if (!ex.rterror && !Vars_Restore(ex.ConstructPath(name), flags))
        ex.fail(RT_FILE_ERROR);
}

} // namespace

void register_file_handlers(HandlerTable &t)
{
    t[I_DEFINE] = second_keyword_statement<I_DEFINE>;
    t[I_LOAD] = second_keyword_statement<I_LOAD>;
    // CLOSE with a second keyword that no group serves does nothing.
    t[I_CLOSE] = known_second_keyword_statement<I_CLOSE>;
    t[I_DELFIL] = h_delete;
    t[I_FDEL] = h_delete;
    t[I_FREN] = h_frename;
    t[I_FCOPY] = h_fcopy;
    t[I_MDIR] = h_fmakedir;
    t[I_RMDIR] = h_frmdir;
    t[I_OUTPUT] = h_output;
    t[I_APPEND] = h_append;
    t[I_SAVE] = h_save;
    t[I_STRTABLE] = h_stringtable;
    t[I_AIMPORT] = h_aimport;
    t[I_AEXPORT] = h_aexport;
    t[I_SIMPORT] = h_simport;
    t[I_STORE] = h_store;
    t[I_RESTORE] = h_restore;
}

void register_file_second_keywords(SecondKeywordTable &t)
{
    t.set(I_DEFINE, I_PATH_R, define_path);
    t.set(I_DEFINE, I_ZDATH_R, define_zdath);
    t.set(I_LOAD, I_TEXT, load_text);
    t.set(I_DEFINE, I_TEXT, define_text);
    t.set(I_CLOSE, I_OUTPUT, close_output_file);
    t.set(I_SAVE, I_IMAGE, save_pict_without_screens);
}
