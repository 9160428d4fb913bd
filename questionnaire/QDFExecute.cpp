// The questionnaire runner: the start of a run, the command loop, the recording at OK, BACK, time-outs,
// sub-files and the end of a run.
#include "questionnaire/QDFExecute.h"

#include "questionnaire/ParseUTF8.h"
#include "questionnaire/own_files.h"
#include "questionnaire/page_text.h"
#include "questionnaire/qdf_timers.h"
#include "questionnaire/results/result_converter.h"
#include "questionnaire/results/result_export.h"
#include "questionnaire/results/result_text.h"
#include "questionnaire/results/result_upload.h"
#include "engine/script_file.h"
#include "engine/textcodec.h"
#include "engine/whole_file.h"
#include "platform/Platform.h"
#include "platform/command_line.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace qdf {

QDFExecute *qdfe = nullptr;

int32_t segindex = 0;
uint16_t multiselect = 0;
uint16_t selected_mins = 0;
uint16_t or_result = 0;
int16_t user_gender_val = -1;
int16_t user_age_val = -1;
QString user_id_text;
uint8_t keyboardminchars = 0;
int32_t sdialogbutton = 0;

namespace {

// Commands that run without a page in between; a questionnaire that jumps in a circle without ever
// showing one would otherwise hold the main thread for good.
constexpr uint32_t QDF_MAXSTEPS = 1000000;

const QDF_CMD &cmdAt(int32_t pos)
{
    // Past the table every record reads as END, as the compiler leaves the records after the last.
    static const QDF_CMD endRecord{};
    if (pos < 0 || pos >= QDF_MAXCMDS)
        return endRecord;
    return cmds[size_t(pos)];
}

void clearResults()
{
    std::fill(std::begin(results), std::end(results), 0xFFFFFFFFu);
}

// The longest file name the usual file systems take, in bytes.
constexpr qsizetype FILE_NAME_MAX_BYTES = 255;

QString firstStartName(const QString &id) { return QStringLiteral("qdfstart_") + id + QStringLiteral(".txt"); }

// The file that keeps the moment a questionnaire first started in its home folder, so that day numbers
// count from the first run and not from each run's own start. A name that would not fit a file name
// once escaped is cut (after whole characters and whole escapes) and marked with "~" and a checksum of
// the whole name: "~" is always escaped in a name, so a cut name is never another questionnaire's.
QString firstStartFile(const QString &orgfile)
{
    const QString id = safe_file_id(orgfile);
    if (QFile::encodeName(firstStartName(id)).size() <= FILE_NAME_MAX_BYTES)
        return QDir(homepath).filePath(firstStartName(id));
    const QString sum = QString::fromLatin1(
        QCryptographicHash::hash(orgfile.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    const qsizetype room = FILE_NAME_MAX_BYTES - QFile::encodeName(firstStartName(u'~' + sum)).size();
    QString kept;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < id.size();) {
        qsizetype n = 1;
        if (id.at(i) == u'%')
            n = 3;
        else if (id.at(i).isHighSurrogate() && i + 1 < id.size() && id.at(i + 1).isLowSurrogate())
            n = 2;
        const qsizetype more = QFile::encodeName(id.mid(i, n)).size();
        if (bytes + more > room)
            break;
        kept += id.mid(i, n);
        bytes += more;
        i += n;
    }
    return QDir(homepath).filePath(firstStartName(kept + u'~' + sum));
}

// The name the file had before long names were cut: a questionnaire whose file then fitted goes on.
QString uncutFirstStartFile(const QString &orgfile)
{
    return QDir(homepath).filePath(firstStartName(safe_file_id(orgfile)));
}

// The name that file had while every character of the questionnaire's name but ASCII letters, digits,
// '-', '_' and '.' (not leading) was written as '_': a questionnaire first run then ("Woche 1.qdf") keeps
// counting its days from that run.
QString olderFirstStartFile(const QString &orgfile)
{
    QString name = orgfile;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name.at(i).unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_' ||
              (u == '.' && i > 0)))
            name[i] = u'_';
    }
    return QDir(homepath).filePath(firstStartName(name.isEmpty() ? QStringLiteral("default") : name));
}

QDateTime firstStart(const QString &orgfile, const QDateTime &now)
{
    const QString path = firstStartFile(orgfile);
    QString from = path;
    if (!QFileInfo::exists(path)) {
        for (const QString &older : {uncutFirstStartFile(orgfile), olderFirstStartFile(orgfile)}) {
            if (older != path && QFileInfo::exists(older)) {
                from = older;
                break;
            }
        }
    }
    // The file holds one line: only a regular file is read, and one that is there but refused (a pipe, a
    // device) is told and left alone, this run counting its days from now.
    QDateTime first = now;
    if (QFileInfo::exists(from)) {
        QFile f;
        if (!open_own_file(f, from, MAX_TEXT_FILE_BYTES))
            return now;
        const QDateTime stored =
            QDateTime::fromString(QString::fromLatin1(f.readLine(64).trimmed()), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // A clock set back before the first start (a handheld's clock put wrong) changes nothing: the
        // stored moment stays, and the run counts as the first day.
        if (stored.isValid()) {
            first = QDateTime(stored.date(), stored.time(), now.timeSpec());
            // Read under the older name: kept under the new one from now on (the older file stays).
            if (from == path)
                return first;
        }
    }
    QString reason;
    if (!replace_file_with(path, first.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss\n")).toLatin1(), &reason))
        note_file_problem(QStringLiteral("cannot write %1: %2").arg(command_line::shown_path(path), reason));
    return first;
}

} // namespace

QDFExecute::QDFExecute(RunnerHost &host, PageDisplay &pages) : host(host), pages(pages)
{
    user_id_str = QStringLiteral("default");
    qdfe = this;
}

QDFExecute::~QDFExecute()
{
    host.stopPageTimer();
    if (qdfe == this)
        qdfe = nullptr;
}

QString QDFExecute::mainFilePath() const
{
    return orgpath.isEmpty() ? QDir(homepath).filePath(orgfile) : orgpath;
}

QString QDFExecute::textAt(int index) const
{
    return usertext_array.value(index);
}

int QDFExecute::runqdf(const QString &path)
{
    postit = 0;
    is_ipad = !SAN_PARS.contains(QStringLiteral("ipod"));
    debug = SAN_PARS.contains(QStringLiteral("debug")) ? 1 : 0;
    const bool autoStart = SAN_PARS.contains(QStringLiteral("auto"));
    const bool centred = SAN_PARS.contains(QStringLiteral("center"));

    // Each run is the next participant's: the id, gender and age of the one before are not theirs, so
    // the run's first user-data page starts with none chosen (a second page of the run keeps them).
    user_id_str = QStringLiteral("default");
    user_gender_val = -1;
    user_age_val = -1;
    const QUrl url(path);
    orgfile = QFileInfo(url.isLocalFile() ? url.toLocalFile() : path).fileName();
    curr_executed_qdf = orgfile;

    DeviceWindow w;
    w.ipad = is_ipad;
    w.centred = centred;
    w.title = is_ipad ? QStringLiteral("Device iPad") : QStringLiteral("Device iPod");
    w.width = is_ipad ? 1024 : 320;
    w.height = is_ipad ? 768 : 480;
    pages.openWindow(w);

    // The run, its sub-files' returns and its results read the text it was compiled from.
    runText = compiled_main_text;
    runSubTexts.clear();
    take_file_problems(); // what an earlier run left untold is not this run's
    reset_Vars();
    executeCmdFile(autoStart ? AUTO : USER);
    return 0;
}

void QDFExecute::reset_Vars()
{
    const QDateTime now = host.now();
    upd_clock(now);
    // The settings that the compilation of this questionnaire made (its alarm times, year offset and
    // timer) stay: a compilation starts from clean settings, so nothing of an earlier questionnaire is
    // left to clear here.
    timer = 0;
    params.cfsize = params.cbfsize = params.cifsize = 0;
    params.cssiz = 0;
    params.praesel = 99;
    params.options = 0;
    params.ok_txt = params.end_txt = -1;
    params.xscale_s = params.xscale_l = params.xscale_r = -1;
    filecmd = 0;
    upd_clock(now);
    std::fill(std::begin(dpvars), std::end(dpvars), uint16_t(0));
    dayindex = 1;
    dpvars[7] = 1;
    retrytime = 15;
    retries = 10;
    retryactiv = 0;
    retrycount = 0;
    timedout = 0;
    lastday = xlastday = int16_t(now.date().day());
    startDate() = firstStart(orgfile, now);
}

void QDFExecute::executeCmdFile(uint8_t mode)
{
    struct Entry {
        int &depth;
        explicit Entry(int &d) : depth(d) { ++depth; }
        ~Entry() { --depth; }
    } entry(depth);
    host.stopPageTimer();
    switch (mode) {
    case AUTO:
    case USER:
    case ATAUTO:
    case NETWORK:
        newRun(mode);
        break;
    case NEXT:
        if (!diabusy)
            return;
        recordAnswer();
        break;
    case PREV:
        if (!diabusy)
            return;
        goBack();
        break;
    case ITIMEOUT:
        timeout(1);
        return;
    default:
        if (!diabusy)
            return;
        break;
    }
    runLoop();
}

void QDFExecute::newRun(uint8_t mode)
{
    params.timeout = 30;
    params.ptimeout = 10;
    params.rlj_init = 0;
    params.lines = 0;
    params.usefile = 0;
    diabusy = 1;
    userin = mode;
    idpview = 0;
    qdf = 0;
    out = 0;

    // A record file that cannot be created is told at the end of the run; the line goes on in memory.
    raw.create(host.tempFolder());
    params.qdf = qdf;
    params.out = out;
    params.filpos = raw.length();
    params.cmdfile = curr_executed_qdf;

    raw.byte(mode);
    pages.setBackShown(false);
    const QDateTime now = host.now();
    upd_clock(now);
    check_daychange(now);
    raw.byte(rt_hour);
    raw.byte(rt_mins);
    raw.byte(rt_secs);
    raw.byte(rt_day);
    raw.byte(rt_month);
    raw.byte(unsigned(rt_year + year_offset));

    clearResults();
    print_msg_utf(QStringLiteral(" "), 0);
}

void QDFExecute::writeExtra()
{
    if (mopt & MOPT_EXTRA)
        raw.word(0);
}

void QDFExecute::writeHeaderField(const QDF_CMD &c)
{
    raw.byte(uint8_t(c.HEADER));
}

void QDFExecute::takeMark()
{
    if (params.rmp) {
        or_result |= 0x100;
        params.rmp = 0;
    }
}

void QDFExecute::setResult(int16_t header, uint32_t value)
{
    if (header >= 0 && header < QDF_RESULTS)
        results[header] = value;
}

void QDFExecute::recordAnswer()
{
    if (!(mopt & MOPT_NOBACK))
        pages.setBackShown(true);
    params.rlj = 0;
    params.qdf = qdf;
    params.savqdf = sav_qdf;
    params.out = out;
    params.filpos = raw.length();
    params.cmdfile = curr_executed_qdf;
    push_params = params;
    host.stopPageTimer();

    const QDF_CMD &c = cmdAt(qdf);
    const QString header = textAt(c.HEADER);
    // A choice index the page could not have produced names no answer of the record.
    const bool choiceInRange = segindex >= 0 && segindex < QDF_MAXANSWERS;
    switch (idpview) {
    case ASK1:
    case ASKS: {
        takeMark();
        const uint16_t value = uint16_t((segindex + 1) | or_result);
        raw.byte(REC_CHOICE);
        writeHeaderField(c);
        raw.word(value);
        raw.byte(choiceInRange ? uint8_t(c.STORE.ANSWER[segindex]) : 0);
        writeExtra();
        setResult(c.HEADER, value);
        ask_result = uint16_t(segindex + 1);
        popcode(idpview, header, value, nullptr);
        if (idpview == ASKS && segindex >= 0 && segindex < QDF_LINKS)
            jump(c.LINK[segindex]);
        else
            ++qdf;
        return;
    }
    case ASK2:
    case ASK3:
    case ASKA: {
        takeMark();
        const uint16_t value = uint16_t(segindex | or_result);
        raw.byte(REC_VALUE);
        writeHeaderField(c);
        raw.word(value);
        writeExtra();
        setResult(c.HEADER, value);
        popcode(idpview, header, value, nullptr);
        ask_result = uint16_t(segindex);
        ++qdf;
        return;
    }
    case ASKU: {
        // The run's id is the field as it stands at OK (refused above when too long); an empty field is
        // no one's id.
        user_id_str = user_id_text.isEmpty() ? QStringLiteral("default") : user_id_text;
        raw.byte(REC_USER);
        writeHeaderField(c);
        raw.text(first_characters(user_id_str, QDF_USERID));
        raw.byte(uint8_t(user_gender_val));
        raw.byte(uint8_t(user_age_val));
        const QString id = user_id_str + u'\n';
        popcode(ASKU, header, 0, &id);
        popcode(ASKU, header, user_gender_val, nullptr);
        popcode(ASKU, header, user_age_val, nullptr);
        ask_result = uint16_t(segindex);
        ++qdf;
        return;
    }
    case ASKM: {
        const int n = std::clamp<int>(c.NUM, 0, QDF_MAXANSWERS);
        int chosen = 0;
        for (int i = 0; i < n; ++i)
            chosen += (multiselect >> i) & 1;
        raw.byte(REC_MULTI);
        writeHeaderField(c);
        raw.word(multiselect);
        raw.byte(uint8_t(chosen));
        for (int i = 0; i < n; ++i)
            if (multiselect & (1u << i))
                raw.byte(uint8_t(c.STORE.ANSWER[i]));
        writeExtra();
        setResult(c.HEADER, multiselect);
        ask_result = multiselect;
        popcode(ASKM, header, multiselect, nullptr);
        ++qdf;
        return;
    }
    case INPUT: {
        QString typed = pages.setASKView(-2, QString(), QString(), QString(), QString(), 0);
        typed.replace(u'\n', u' ');
        if (!typed.isValidUtf16())
            typed = QStringLiteral("coding error");
        raw.byte(REC_TEXT);
        writeHeaderField(c);
        raw.text(typed);
        popcode(INPUT, header, 0, &typed);
        ++qdf;
        return;
    }
    case TIMS:
        pages.setTimeSelect(c.HEADER, c.NUM);
        raw.byte(REC_PICKER);
        writeHeaderField(c);
        raw.byte(uint8_t(c.NUM));
        raw.byte(uint8_t(selected_mins >> 8));
        raw.byte(uint8_t(selected_mins));
        setResult(c.HEADER, selected_mins);
        ask_result = selected_mins;
        popcode(TIMS, header, selected_mins, nullptr);
        ++qdf;
        return;
    case PRINT:
        // PRINT was passed when its page was built.
        if (weflg)
            pages.setBackShown(true);
        return;
    default:
        ++qdf;
        return;
    }
}

void QDFExecute::goBack()
{
    params = push_params;
    qdf = params.qdf;
    sav_qdf = params.savqdf;
    out = params.out;
    raw.truncate(params.filpos);
    if (params.cmdfile != curr_executed_qdf)
        LoadCmdFile(params.cmdfile, 1);
    params.rlj = 0;
    pages.setBackShown(false);
    host.stopPageTimer();
    if (idpview == INPUT)
        pages.setASKView(-2, QString(), QString(), QString(), QString(), 0);
    else if (idpview == TIMS)
        pages.setTimeSelect(cmdAt(qdf).HEADER, lastqdfnum);
}

void QDFExecute::timeout(int fromStep)
{
    if (fromStep <= 1) {
        const QDF_CMD &c = cmdAt(qdf);
        if (idpview == TIMS)
            pages.setTimeSelect(c.HEADER, c.NUM);
        else if (idpview == INPUT)
            pages.setASKView(-2, QString(), QString(), QString(), QString(), 0);
    }
    if (!diabusy) {
        ParseUTF8::showError(QStringLiteral("ill timeout error"));
        return;
    }
    print_msg_utf(QStringLiteral("&Timeout"), 3);
    print_msg_utf(QStringLiteral(" "), 0);
    if (params.usefile)
        resumeMainFile();
    raw.byte(REC_TIMOUT);
    diabusy = 0;
    if (userin != USER)
        timedout = 1;
    endRun(true);
}

void QDFExecute::endRun(bool byTimeout)
{
    if (!byTimeout) {
        if (!diabusy) {
            ParseUTF8::showError(QStringLiteral("ill end error"));
            return;
        }
        print_msg_utf(params.end_txt >= 0 ? textAt(params.end_txt) : QStringLiteral("&end input"), 1);
        print_msg_utf(QStringLiteral(" "), 0);
        raw.byte(REC_ENDINP);
        retrycount = 0;
    }
    host.stopPageTimer();
    diabusy = 0;
    resultfiles::takeUnwritten();
    resultfiles::takeResultFiles();
    // Each file of the answers (the record, its copy, the archive) or of the results that could not be
    // written, as "<path>: <reason>".
    QStringList unwritten;
    bool copied = false;
    raw.finish(homepath, user_id_str, unwritten, &copied);
    pages.closeWindow();
    // The results are made from the answers' copy: without this run's copy they would show an earlier
    // run's answers as this one's. The result files there stay as they were, and nothing is uploaded.
    if (!copied) {
        tellFiles(unwritten, false);
        return;
    }

    // The results: the readable export, the table with its spreadsheet and SPSS labels, and with POST the
    // upload. The export compiles the questionnaire again, so the server's text is taken first.
    const QString server = postit ? textAt(postit - 1) : QString();
    const CompiledTables tables = save_compiled_tables();
    const QString file = curr_executed_qdf;
    const int32_t exported = resultfiles::Export(*this, 0, QString());
    const QDir home(homepath);
    // The table is made from the readable result just written; one this run could not write would give
    // an earlier run's answers, or none, in place of the earlier table. Only a table of this run is
    // uploaded.
    bool made = false;
    if (exported == resultfiles::EXPORT_DONE || exported == resultfiles::EXPORT_ILL_STRING) {
        made = resultfiles::testt().cnv_idp(mainFilePath(),
                                            home.filePath(QString::fromLatin1(resultfiles::READABLE_RESULT)),
                                            resultfiles::tablePath(homepath, user_id_str), 1,
                                            host.tempFolder(),
                                            resultfiles::SourceTexts{runText, runSubTexts}) == resultfiles::CONVERT_DONE;
    } else if (exported == resultfiles::EXPORT_NO_RECORD) {
        // The copy was written where it is (a device in its place) but cannot be read back.
        const QString copy = home.filePath(RawRecord::copyName(user_id_str));
        note_file_problem(
            QStringLiteral("cannot read %1: %2").arg(copy, script_file_refusal(copy, MAX_TEXT_FILE_BYTES)));
    }
    unwritten << resultfiles::takeUnwritten();
    tellFiles(unwritten, made);
    restore_compiled_tables(tables);
    curr_executed_qdf = file;
    if (postit && made)
        resultfiles::uploadResults(*this, server, host.now());
}

namespace {

// "a", "a and b", "a, b and c".
QString listed(const QStringList &names)
{
    if (names.size() <= 1)
        return names.value(0);
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}

} // namespace

void QDFExecute::tellFiles(const QStringList &unwritten, bool resultsMade)
{
    // A full disk, a folder that refuses, a pipe or a device in a file's place, another program's lock held
    // past the wait: each file told with its reason, in the print window and in one alert, the files there
    // kept as they were. Where the results were not all written, the last line names the result files that
    // hold this run and those that do not, so that none is taken for what it is not.
    QStringList lines = take_file_problems();
    for (const QString &failure : unwritten)
        lines << QStringLiteral("cannot write ") + failure;
    QStringList written, notWritten;
    for (const resultfiles::ResultFile &f : resultfiles::takeResultFiles())
        (f.written ? written : notWritten) << command_line::shown_path(f.path);
    const bool complete = resultsMade && notWritten.isEmpty();
    if (!complete && written.isEmpty())
        lines << QStringLiteral("the results of this run were not made");
    else if (!complete)
        lines << QStringLiteral("the results of this run were written only to ") + listed(written) +
                     (notWritten.isEmpty() ? QString() : QStringLiteral("; not to ") + listed(notWritten));
    results_unwritten = !unwritten.isEmpty() || !complete;
    if (lines.isEmpty())
        return;
    // In the print window whatever the questionnaire's options, before the alert: at a station the alert
    // (and the Cancel of a wait before it) is the participant's to answer, and the print window is where
    // the experimenter finds afterwards what became of the run's files.
    platform::current().printAppend(lines.join(u'\n') + u'\n', true);
    platform::current().alert(QStringLiteral("Questionnaire"), lines.join(u'\n'), {QStringLiteral("OK")});
}

void QDFExecute::resumeMainFile()
{
    LoadCmdFile(QString(), 0);
    params = sav_params;
    qdf = sav_qdf;
    raw.byte(REC_ENDSUB);
    params.usefile = 0;
}

void QDFExecute::startSubFile(const QDF_CMD &c)
{
    if (params.usefile) {
        ParseUTF8::showError(QStringLiteral("nested FILE!"));
        ++qdf;
        return;
    }
    // The record is overwritten by the sub-file's compilation: take what it holds first.
    const QString name = QString::fromUtf8(c.STORE.FILE, qsizetype(strnlen(c.STORE.FILE, sizeof(c.STORE.FILE))));
    const int32_t after = qdf + 1;
    sav_params = params;
    if (LoadCmdFile(name, 1) != 0) {
        pages.setASKView(0, QStringLiteral("subfile not found or error in subfile"), QString(), QString(), QString(), 0);
        params.usefile = 0;
        LoadCmdFile(QString(), 0);
        params = sav_params;
        qdf = after;
        return;
    }
    raw.byte(REC_BEGSUB);
    raw.text(name);
    Print(QStringLiteral("FILE: %1\n").arg(name));
    params.usefile = 1;
    sav_qdf = after;
    params.lines = 0;
    idpview = 0;
    params.rlj_init = 0;
    clearResults();
    qdf = 0;
}

int16_t QDFExecute::LoadCmdFile(const QString &name, uint8_t flag)
{
    QString file = name;
    if (file.isEmpty()) {
        file = orgfile;
        curr_executed_qdf = orgfile;
    } else if (flag) {
        curr_executed_qdf = name;
    }
    loadRefusal.clear();
    const bool isMain = file == orgfile;
    QString text;
    if (isMain && runText) {
        // The text this run was compiled from, saved or not: the file may have changed or gone since.
        text = *runText;
    } else if (!isMain && runText && runSubTexts.contains(file)) {
        text = runSubTexts.value(file);
    } else {
        // A questionnaire is read by the rule of every file a script names: no device, no pipe, bounded.
        // A sub-file lies in the home folder or a folder below it.
        const QString path = isMain ? mainFilePath() : QDir(homepath).filePath(file);
        QString why;
        const bool allowed = isMain ? !file.contains(u'/') : ParseUTF8::SubFileStaysHome(file);
        const std::optional<QByteArray> read =
            allowed ? read_script_file(path, MAX_SCRIPT_FILE_BYTES, &why) : std::nullopt;
        if (!read) {
            loadRefusal = QStringLiteral("%1 (%2)").arg(path, allowed ? why : QStringLiteral("outside its folder"));
            return QE_ENCODING;
        }
        const std::optional<QString> utf8 = textcodec::decodeUtf8(*read);
        text = utf8 ? *utf8 : textcodec::decodeMacRoman(*read);
        // A sub-file is kept as this run first read it, for its results and a second start alike.
        if (!isMain && runText)
            runSubTexts.insert(file, text);
    }
    const CompileKind kind = isMain ? CompileKind::Main : CompileKind::SubFile;
    const int32_t r = ParseUTF8::ParsQDF(text, homepath, kind, !runText);
    if (r > 10)
        ParseUTF8::showError(QStringLiteral("Unknown error, Line: %1").arg(tlines));
    return int16_t(r);
}

void QDFExecute::jump(int16_t label)
{
    // The compiler binds every label a record names; a number outside the table ends the file.
    qdf = label >= 0 && label < labelcount ? labels[size_t(label)].LPOS : QDF_MAXCMDS;
}

void QDFExecute::randomJump(const QDF_CMD &c)
{
    const int n = std::min<int>(params.rlcnt, QDF_RLABELS);
    if (params.rlj_init == 0 && n > 1) {
        // The list is shuffled once per run, from the runner's random source.
        for (int i = 0; i < n - 1; ++i) {
            const int j = i + host.random15() / (32767 / (n - i) + 1);
            std::swap(rlabels[i], rlabels[j]);
        }
    }
    if (n == 0 || params.rlj_init >= n) {
        jump(c.LINK[0]);
        return;
    }
    jump(rlabels[params.rlj_init]);
    ++params.rlj_init;
    params.rlj = 1;
}

void QDFExecute::startQuestionTimer()
{
    host.startPageTimer(params.timeout, [this] { timerFireMethod(); });
}

QString QDFExecute::okRefusal() const
{
    // The record and the tables hold the id's first characters only: a longer id would mix up the
    // participants whose ids begin alike (Subject01 and Subject02). Characters are counted as typed: an
    // emoji is one.
    // The field is looked at, not the run's id: a refused id names nothing, and an emptied field is
    // taken.
    if (diabusy && idpview == ASKU && character_count(user_id_text) > QDF_USERID)
        return QStringLiteral("The participant id %1 is too long: at most %2 characters.").arg(user_id_text).arg(QDF_USERID);
    return QString();
}

bool QDFExecute::go_ok()
{
    const QString refused = okRefusal();
    if (!refused.isEmpty()) {
        platform::current().alert(QStringLiteral("Questionnaire"), refused, {QStringLiteral("OK")});
        return false;
    }
    pages.clritems();
    if (idpview == 0)
        host.stopMessageLoop();
    else
        executeCmdFile(NEXT);
    return true;
}

void QDFExecute::go_back()
{
    if (!pages.backShown())
        return;
    pages.clritems();
    if (idpview == 0)
        host.stopMessageLoop();
    else
        executeCmdFile(PREV);
}

void QDFExecute::timerFireMethod()
{
    host.stopPageTimer();
    executeCmdFile(ITIMEOUT);
}

void QDFExecute::ptimerFireMethod()
{
    host.stopPageTimer();
    executeCmdFile(NEXT);
}

void QDFExecute::StartDialog(const QString &message, const QString &first, const QString &second)
{
    const int chosen = platform::current().alert(QStringLiteral("Question"), message, {first, second});
    sdialogbutton = chosen == 0 ? 1 : 0;
}

void QDFExecute::print_msg_utf(const QString &message, int16_t seconds)
{
    const uint16_t saved = params.options;
    params.options |= 0x200;
    idpview = 0;
    pages.setBackShown(false);
    pages.setASKView(0, message, QString(), QString(), QString(), seconds);
    params.options = saved;
    if (seconds > 0)
        host.runMessageLoop(seconds);
}

void QDFExecute::runLoop()
{
    for (uint32_t steps = 0;; ++steps) {
        if (steps >= QDF_MAXSTEPS) {
            Print(QStringLiteral("no page after %1 commands: the run ends\n").arg(QDF_MAXSTEPS));
            timeout(3);
            return;
        }
        const QDF_CMD &c = cmdAt(qdf);
        ++params.lines;
        if (c.CMD > QDF_LASTCODE) {
            print_msg_utf(QStringLiteral("&ILLEGAL COMMAND"), 3);
            ++qdf;
            continue;
        }
        const int v = c.NUM & 15; // a counter variable
        const int16_t presel = (params.praesel & 0x80) ? int16_t(0) : int16_t(params.praesel);
        switch (c.CMD) {
        // Pages: each waits for the participant.
        case ASK1:
        case ASKS:
        case ASKM: {
            idpview = int16_t(c.CMD);
            ChoicePage page;
            page.header = textAt(c.HEADER);
            page.count = c.NUM;
            page.preselection = presel;
            page.command = &c;
            page.voice = 1;
            page.step = c.CMD == ASKS ? 2 : 1;
            page.flag = 0;
            page.most = c.CMD == ASKM ? int16_t(c.MAX & 0xFF) : int16_t(1);
            pages.setPopup(page);
            startQuestionTimer();
            return;
        }
        case ASK2:
        case ASK3:
        case ASKA:
            idpview = int16_t(c.CMD);
            pages.setASKView(c.CMD == ASKA ? 99 : 7, textAt(c.HEADER), textAt(params.xscale_s), textAt(params.xscale_l),
                             textAt(params.xscale_r), 0);
            startQuestionTimer();
            return;
        case ASKU:
            idpview = ASKU;
            // The id field shows the run's id, as the age and gender fields show theirs: OK takes the
            // field, so a participant who comes back to the page (BACK, or a second user-data page)
            // files the run under the id they see. An id not yet given shows as an empty field.
            user_id_text = user_id_str == QLatin1String("default") ? QString() : user_id_str;
            pages.setASKView(98, textAt(c.HEADER), QString(), QString(), QString(), 0);
            startQuestionTimer();
            return;
        case INPUT:
            idpview = INPUT;
            keyboardminchars = uint8_t(c.NUM >> 4);
            pages.setASKView(-1, textAt(c.HEADER), QString(), QString(), QString(), 0);
            startQuestionTimer();
            return;
        case TIMS:
            if (c.NUM == POSITION_KIND) {
                // A position: no page, zero coordinates.
                raw.byte(REC_PICKER);
                writeHeaderField(c);
                raw.byte(POSITION_KIND);
                for (int i = 0; i < 4; ++i)
                    raw.byte(0);
                ++qdf;
                continue;
            }
            idpview = TIMS;
            pages.setTimeSelect(c.HEADER, c.NUM);
            lastqdfnum = c.NUM;
            startQuestionTimer();
            return;
        case PRINT: {
            idpview = PRINT;
            weflg = pages.backShown();
            pages.setBackShown(false);
            const int16_t seconds = params.ptimeout ? int16_t(params.ptimeout) : int16_t(3600);
            pages.setASKView(0, textAt(c.HEADER), QString(), QString(), QString(), seconds);
            ++qdf;
            host.startPageTimer(seconds, [this] { ptimerFireMethod(); });
            return;
        }

        // Branches.
        case SKIP:
            jump(c.LINK[0]);
            continue;
        case SKIPL:
        case SKIPH: {
            const uint16_t now = uint16_t(rt_hour * 60 + rt_mins);
            const uint16_t at = uint16_t(c.NUM * 60 + c.MAX);
            if (c.CMD == SKIPL ? now <= at : now > at)
                jump(c.LINK[0]);
            else
                ++qdf;
            continue;
        }
        case SKIPU:
            userin == USER ? jump(c.LINK[0]) : void(++qdf);
            continue;
        case SKIPV:
            c.NUM == 0 ? jump(c.LINK[0]) : void(++qdf);
            continue;
        case DSZV:
            if (dpvars[v] == 0) {
                jump(c.LINK[0]);
            } else if (--dpvars[v] != 0) {
                jump(c.LINK[0]);
            } else {
                ++qdf;
            }
            continue;
        case SNZV:
            dpvars[v] != 0 ? jump(c.LINK[0]) : void(++qdf);
            continue;
        case SZV:
            dpvars[v] == 0 ? jump(c.LINK[0]) : void(++qdf);
            continue;
        case SZVE:
            dpvars[v] == uint16_t(c.MAX) ? jump(c.LINK[0]) : void(++qdf);
            continue;
        case SRE:
        case SRN:
        case SRL:
        case SRH: {
            const int a = ask_result;
            const int n = c.NUM;
            const bool reverse = mopt & MOPT_REVERSE;
            bool take = false;
            if (c.CMD == SRE)
                take = a == n;
            else if (c.CMD == SRN)
                take = a != n;
            else if (c.CMD == SRL)
                take = reverse ? a > n : a < n;
            else
                take = reverse ? a < n : a > n;
            take ? jump(c.LINK[0]) : void(++qdf);
            continue;
        }
        case SRAE:
            (ask_result & uint16_t(c.NUM)) != 0 ? jump(c.LINK[0]) : void(++qdf);
            continue;
        case SRAN:
            (ask_result & uint16_t(c.NUM)) == 0 ? jump(c.LINK[0]) : void(++qdf);
            continue;
        case SKIPRTH:
            GetRemtime(uint16_t(c.NUM)) == 0 ? jump(c.LINK[0]) : void(++qdf);
            continue;
        case SRA: // no retry is ever active
            ++qdf;
            continue;
        case RLJ:
            randomJump(c);
            continue;

        // Variables.
        case SETV:
            dpvars[v] = uint16_t(c.MAX);
            ++qdf;
            continue;
        case INCV:
            ++dpvars[v];
            ++qdf;
            continue;
        case ADDRV:
            dpvars[v] = uint16_t(dpvars[v] + ask_result);
            ++qdf;
            continue;
        case TSTV: {
            const int ch = c.NUM;
            if (ch >= '0' && ch <= '9')
                ask_result = dpvars[ch - '0'];
            else if (ch >= 'A' && ch <= 'F')
                ask_result = dpvars[ch - 'A' + 10];
            else if (ch == 'd') {
                ask_result = rt_day != lastday ? 1 : 0;
                lastday = rt_day;
            } else
                ask_result = 0;
            ++qdf;
            continue;
        }

        // Records without a page.
        case GOV:
            raw.byte(REC_VALUE);
            writeHeaderField(c);
            raw.word(dpvars[v]);
            writeExtra();
            setResult(c.HEADER, dpvars[v]);
            ++qdf;
            continue;
        case GTS:
            upd_clock(host.now());
            raw.byte(REC_TIME);
            writeHeaderField(c);
            raw.byte(rt_hour);
            raw.byte(rt_mins);
            raw.byte(rt_secs);
            ++qdf;
            continue;
        case SUM: {
            // The compiler refuses a divisor of 0.
            const int16_t divisor = c.LINK[1] != 0 ? c.LINK[1] : int16_t(1);
            const double value = sum_vals_utf8(uint16_t(c.NUM), c.LINK[0], uint16_t(c.MAX)) / divisor;
            raw.byte(REC_SUM);
            writeHeaderField(c);
            raw.decimal(value);
            writeExtra();
            const uint16_t truncated = uint16_t(int64_t(std::clamp(std::trunc(value), -1e15, 1e15)));
            setResult(c.HEADER, truncated);
            ask_result = truncated;
            popcode(SUM, textAt(c.HEADER), value, nullptr);
            ++qdf;
            continue;
        }
        case NORM: {
            const uint16_t r = match_str_utf(textAt(c.NUM), 0);
            const uint8_t value = normtabs[(c.MAX - 1) & 15][r & 255];
            raw.byte(REC_VALUE);
            writeHeaderField(c);
            raw.word(value);
            writeExtra();
            setResult(c.HEADER, value);
            ask_result = value;
            popcode(NORM, textAt(c.HEADER), value, nullptr);
            ++qdf;
            continue;
        }

        // Settings.
        case TOUT:
            params.timeout = std::min<uint16_t>(uint16_t(c.NUM), 1800);
            break;
        case PTOUT:
            params.ptimeout = uint8_t(c.NUM);
            break;
        case OPTION:
            params.options = uint16_t(c.NUM);
            break;
        case PSEL:
            params.praesel = uint8_t(c.NUM);
            break;
        case POST:
            postit = uint8_t(c.HEADER + 1);
            break;
        case XSCALE:
            params.xscale_s = c.HEADER;
            params.xscale_l = c.NUM;
            params.xscale_r = c.MAX;
            break;
        case FSIZ:
            params.cfsize = uint8_t(c.NUM);
            break;
        case BFSIZ:
            params.cbfsize = uint8_t(c.NUM);
            break;
        case IFSIZ:
            params.cifsize = uint8_t(c.NUM);
            break;
        case SSIZ:
            params.cssiz = uint16_t(c.NUM);
            break;
        case OKTXT:
            params.ok_txt = c.HEADER;
            break;
        case ENDTXT:
            params.end_txt = c.HEADER;
            break;
        case RM:
            if (c.NUM == 33 && c.MAX == 99) {
                params.rmp = 0;
                params.rmf = 0;
            } else {
                params.rmp = c.NUM <= 0 ? 0 : 1;
                params.rmf = uint8_t(c.MAX);
            }
            break;
        case LBEEP:
            beeptype(uint8_t(c.MAX), uint8_t(c.NUM));
            break;
        case TIMER:
            set_repetition(c.NUM, c.MAX);
            break;
        case TIME:
            setTimer();
            break;
        case RETRY:
            retrytime = uint16_t(c.NUM);
            break;
        case RETRIES:
            retries = uint8_t(c.NUM);
            break;
        case SYNC:
        case OETXT:
            break;

        // The rest.
        case END:
            if (params.usefile) {
                resumeMainFile();
                continue;
            }
            endRun(false);
            return;
        case USE:
            startSubFile(c);
            continue;
        case FTOUT:
            ++qdf;
            if (diabusy)
                timeout(3);
            else
                ParseUTF8::showError(QStringLiteral("ill timeout error"));
            return;
        case TEST:
        case AGRID: {
            const int kind = c.CMD == AGRID ? 0 : (c.NUM & 7);
            if (kind == 1)
                break;
            if (kind >= 5) {
                print_msg_utf(QStringLiteral("&ILLEGAL COMMAND"), 3);
                break;
            }
            ++qdf;
            timeout(2);
            return;
        }
        case SDIALOG:
            StartDialog(stripheader_utf(textAt(c.HEADER)), textAt(c.NUM), textAt(c.MAX));
            idpview = 0;
            ask_result = uint16_t(sdialogbutton);
            break;
        case TP:
        case RA:
        case PA:
        case HIST:
            idpview = 0;
            break;
        default: // UVOC, RVOC, GPS
            print_msg_utf(QStringLiteral("&ILLEGAL COMMAND"), 3);
            break;
        }
        ++qdf; // a command that does not move on by itself: the next record
    }
}

} // namespace qdf
