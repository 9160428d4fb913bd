// The result upload: at the end of a run of a questionnaire with POST, the result table is renamed after
// the participant's and therapist's ids and a time stamp and posted in one multipart/form-data request to
// http://<server>/uploader.php. The request goes through a small transport interface (the network
// library in the program, in a module loaded by the first upload; an answering fake in tests); the
// outcome is shown in alerts. Only failures
// found before a request is sent end the program, through a hook the front door sets.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>

namespace qdf {

class QDFExecute;

namespace resultfiles {

constexpr const char *UPLOAD_BOUNDARY = "0xKhTmLbOuNdArY";
constexpr int UPLOAD_TIMEOUT_MS = 5000;

// One HTTP POST and its answer.
struct HttpReply {
    bool transportOk = false; // false: no answer (refused, unreachable, timed out)
    QByteArray body;
};
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual HttpReply post(const QUrl &url, const QByteArray &contentType, const QByteArray &body, int timeoutMs) = 0;
};
// The transport uploads use: the network library's, unless a test installed another (nullptr restores).
HttpTransport &uploadTransport();
void setUploadTransport(HttpTransport *t);

// Ends the program after the early upload outcomes, with the exit code. The workbench asks to save
// changed documents first; qdfrun ends with its run; tests record the call. Default: the application's
// event loop is asked to end.
using EndProgramHook = std::function<void(int code)>;
void setEndProgramHook(EndProgramHook hook);
void endProgram(int code);

class Uploader;
class UploadDelegate {
public:
    virtual ~UploadDelegate() = default;
    virtual void onUploadDone(Uploader &u) = 0;
    virtual void onUploadError(Uploader &u) = 0;
};

class Uploader {
public:
    // `initWithURL:filePath:fileName:delegate:doneSelector:errorSelector:`: does its whole work at once.
    Uploader(const QUrl &serverURL, const QString &filePath, const QString &fileName, UploadDelegate &delegate);
    bool uploadDidSucceed = false;
    const QString &filePath() const { return filePath_; }

    // The request body: one file part named "uploaded" with the file name, then the closing boundary.
    static QByteArray body(const QString &fileName, const QByteArray &data);

private:
    void upload();
    void uploadSucceeded(bool ok);

    QUrl serverURL;
    QString filePath_;
    QString fileName;
    UploadDelegate &delegate;
};

// The server's URL from the POST text: http://<host[:port]>/uploader.php. A text that is not a plain host
// name or address with an optional port (a path, a user part, blanks, another scheme) gives an invalid
// URL, so nothing is sent to a place the questionnaire did not name as a server.
QUrl uploadUrl(const QString &server);

// The runner's upload step: the table output_<user id>.txt of the home folder renamed to
// Output_eva_<user>_<therapist>_<YYYYmmddHHMMSS>.csv (time of `now`) and posted to the server.
void uploadResults(QDFExecute &runner, const QString &server, const QDateTime &now);

} // namespace resultfiles
} // namespace qdf
