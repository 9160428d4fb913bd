// The questionnaire runner: opens the handheld window, resets the run state and interprets the compiled
// command table page by page. It never owns the thread: each entry (the start, OK, BACK, a page timer)
// runs commands until a page waits for the participant, then returns.
#pragma once

#include "questionnaire/getcmdfile.h"
#include "questionnaire/qdf_config.h"
#include "questionnaire/qdf_host.h"
#include "questionnaire/raw_record.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace qdf {

class QDFExecute;
// The runner created last; the page functions reach the runner through it.
extern QDFExecute *qdfe;

class QDFExecute {
public:
    QDFExecute(RunnerHost &host, PageDisplay &pages);
    ~QDFExecute();
    QDFExecute(const QDFExecute &) = delete;
    QDFExecute &operator=(const QDFExecute &) = delete;

    QString orgfile;       // file name of the questionnaire being run
    // Where the questionnaire itself is read again (for each run and for its results) when that is not
    // orgfile in the home folder: a file whose name is not text (not UTF-8) is reached by another path.
    QString orgpath;
    QString mainFilePath() const;
    QString user_id_str;   // "default" until the user-data page sets it
    QString user_ther_str; // therapist id

    // `runqdf:`: opens the window, resets the run state and starts the interpreter; returns 0 once the
    // first page waits (or the run has ended). The questionnaire must have been compiled.
    int runqdf(const QString &path);
    void reset_Vars();
    void executeCmdFile(uint8_t mode);
    // The buttons: OK and BACK (BACK does nothing while it is hidden). OK on a page whose answer the
    // record cannot hold (a participant id longer than QDF_USERID characters) tells the participant why
    // in an alert and keeps the page: false.
    bool go_ok();
    // Why OK on the waiting page is refused; empty when it is taken.
    QString okRefusal() const;
    void go_back();
    // The page timers.
    void timerFireMethod();
    void ptimerFireMethod();
    // Compiles a questionnaire file of the home folder (no name: the run's own file); 0, 6 when it cannot
    // be read (loadRefusal then says which file and why), or the compiler's code. A runner that runs
    // compiles its own file from the text the run was compiled from, and each sub-file from the text it
    // first read of it, so the run and its results never read a file changed or removed meanwhile.
    int16_t LoadCmdFile(const QString &name, uint8_t flag);
    QString loadRefusal;
    // The run's questionnaire text and its sub-files' texts as the run read them (for the converter).
    const std::optional<QString> &runMainText() const { return runText; }
    const QHash<QString, QString> &runSubFileTexts() const { return runSubTexts; }
    // A modal question with two buttons; `sdialogbutton` tells which was chosen.
    void StartDialog(const QString &message, const QString &first, const QString &second);
    // `print_msg_utf`: shows a message page and lets the message loop turn for `seconds`.
    void print_msg_utf(const QString &message, int16_t seconds);

    // Run state, readable by the pages and by tests.
    bool running() const { return diabusy != 0; }
    // A page waits for the participant and no command is being run (nor a runner message shown).
    bool waiting() const { return diabusy != 0 && depth == 0; }
    // No entry of the runner is under way (none of its message loops turns): it may be replaced.
    bool atRest() const { return depth == 0; }
    int16_t waitingPage() const { return idpview; }
    int32_t position() const { return qdf; }
    uint16_t lastAnswer() const { return ask_result; }
    const RawRecord &record() const { return raw; }
    const QString &currentFile() const { return curr_executed_qdf; }
    uint8_t postRequest() const { return postit; }
    // The last run's end could not write its answers or a result file, or made no results (each file told
    // with its reason in the print window and in an alert).
    bool resultsUnwritten() const { return results_unwritten; }

private:
    void newRun(uint8_t mode);
    // Records the answer of the waiting page; false when the loop must not run (nothing waits).
    void recordAnswer();
    void goBack();
    // The time-out path from the given step (1 page time-out, 2 TEST, 3 FTO).
    void timeout(int fromStep);
    void endRun(bool byTimeout);
    // Tells the files of the run that could not be read or written, and which of its result files hold
    // this run when not all of them do, and sets results_unwritten.
    void tellFiles(const QStringList &unwritten, bool resultsMade);
    void resumeMainFile();
    void runLoop();
    void startSubFile(const QDF_CMD &c);
    void jump(int16_t label);
    void randomJump(const QDF_CMD &c);
    void startQuestionTimer();
    QString textAt(int index) const;
    void writeExtra();
    void writeHeaderField(const QDF_CMD &c);
    void takeMark();
    void setResult(int16_t header, uint32_t value);

    RunnerHost &host;
    PageDisplay &pages;
    RawRecord raw;

    int32_t qdf = 0;       // the command being executed or the page command that waits
    int32_t sav_qdf = 0;   // where the main file continues after a sub-file
    int32_t out = 0;       // position in the buffer `data`
    int16_t idpview = 0;   // code of the page that waits, 0 none
    uint16_t ask_result = 0;
    uint8_t userin = USER;
    uint8_t diabusy = 0;
    QString curr_executed_qdf;
    int16_t lastqdfnum = 0;
    bool weflg = false;
    uint8_t postit = 0;
    bool is_ipad = true;
    int depth = 0; // entries into executeCmdFile under way
    std::optional<QString> runText;      // set by runqdf
    QHash<QString, QString> runSubTexts; // by name
    bool results_unwritten = false;
};

} // namespace qdf
