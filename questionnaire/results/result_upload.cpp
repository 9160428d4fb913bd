#include "questionnaire/results/result_upload.h"

#include "questionnaire/QDFExecute.h"
#include "questionnaire/qdf_config.h"
#include "questionnaire/raw_record.h"
#include "questionnaire/results/result_export.h"
#include "questionnaire/results/result_text.h"
#include "platform/Platform.h"
#include "platform/module.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace qdf::resultfiles {

namespace {

// Without the network module no post gets an answer.
class MissingTransport : public HttpTransport {
public:
    HttpReply post(const QUrl &, const QByteArray &, const QByteArray &, int) override { return HttpReply(); }
};

MissingTransport missingTransport;
HttpTransport *transport = nullptr;
EndProgramHook endHook;

void errorAlert(const QString &text)
{
    platform::current().alert(QStringLiteral("error"), text, {QStringLiteral("OK")});
}

// The runner as the uploader's delegate: the early outcomes are shown and end the program.
class RunnerDelegate : public UploadDelegate {
public:
    void onUploadDone(Uploader &) override { finish(QStringLiteral("post succeeded")); }
    void onUploadError(Uploader &) override { finish(QStringLiteral("post to server failed")); }

private:
    static void finish(const QString &what)
    {
        platform::current().log(what);
        platform::current().alert(what, QString(), {QStringLiteral("OK")});
        endProgram(0);
    }
};

} // namespace

HttpTransport &uploadTransport()
{
    if (transport)
        return *transport;
    // The network library is a module, loaded by the first upload.
    auto *network = module::get<HttpTransport>("network");
    return network ? *network : missingTransport;
}
void setUploadTransport(HttpTransport *t) { transport = t; }

void setEndProgramHook(EndProgramHook hook) { endHook = std::move(hook); }

void endProgram(int code)
{
    if (endHook) {
        endHook(code);
        return;
    }
    if (QCoreApplication::instance())
        QCoreApplication::exit(code);
}

QByteArray Uploader::body(const QString &fileName, const QByteArray &data)
{
    QByteArray b;
    b.reserve(data.size() + 256);
    b += "--";
    b += UPLOAD_BOUNDARY;
    b += "\r\nContent-Disposition: form-data; name=\"uploaded\"; filename=\"";
    b += fileName.toUtf8();
    b += "\"\r\n\r\n";
    b += data;
    b += "\r\n--";
    b += UPLOAD_BOUNDARY;
    b += "--\r\n";
    return b;
}

Uploader::Uploader(const QUrl &serverURL, const QString &filePath, const QString &fileName, UploadDelegate &delegate)
    : serverURL(serverURL), filePath_(filePath), fileName(fileName), delegate(delegate)
{
    upload();
}

void Uploader::uploadSucceeded(bool ok)
{
    if (ok)
        delegate.onUploadDone(*this);
    else
        delegate.onUploadError(*this);
}

void Uploader::upload()
{
    const std::optional<QByteArray> data = readFileBytes(filePath_);
    if (!data) {
        uploadSucceeded(false);
        return;
    }
    if (data->isEmpty()) {
        uploadSucceeded(true);
        return;
    }
    if (!serverURL.isValid()) {
        uploadSucceeded(false);
        return;
    }
    const HttpReply reply =
        uploadTransport().post(serverURL, QByteArray("multipart/form-data; boundary=") + UPLOAD_BOUNDARY,
                               body(fileName, *data), UPLOAD_TIMEOUT_MS);
    if (!reply.transportOk) {
        errorAlert(QStringLiteral("connection failed"));
        return;
    }
    if (reply.body.startsWith("YES")) {
        uploadDidSucceed = true;
        return;
    }
    uploadDidSucceed = false;
    errorAlert(QStringLiteral("no success"));
}

QUrl uploadUrl(const QString &server)
{
    for (QChar c : server) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                             u == '.' || u == '-' || u == ':' || u == '[' || u == ']';
        if (!allowed)
            return QUrl();
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setAuthority(server, QUrl::StrictMode);
    url.setPath(QStringLiteral("/uploader.php"));
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return QUrl();
    return url;
}

void uploadResults(QDFExecute &runner, const QString &server, const QDateTime &now)
{
    const QString oldPath = tablePath(homepath, runner.user_id_str);
    QString user = runner.user_id_str;
    // Unset until the table gives one (written "none"); a field the table holds is written as it is,
    // an empty one as nothing.
    std::optional<QString> therapist;
    if (!runner.user_ther_str.isEmpty())
        therapist = runner.user_ther_str;
    const std::optional<QString> table = readResultFile(oldPath);
    QStringList lines = table ? table->split(u'\n') : QStringList();
    // The line feed that ends the header line of a table without data lines leaves no data line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() <= 1) {
        user = QStringLiteral("error_user");
        therapist = QStringLiteral("error_therapist");
    } else {
        const QStringList fields = lines.at(1).split(u'\t');
        if (fields.size() > 4) {
            user = fields.at(3);
            therapist = fields.at(4);
        }
    }
    // Each id made safe for a file name; an empty one (the first answers of a run that timed out on its
    // first page) stays empty: "Output_eva___<time>.csv".
    const auto part = [](const QString &id) { return id.isEmpty() ? QString() : safe_file_id(id); };
    const QString base = QDir(homepath).filePath(QStringLiteral("Output_eva_") + part(user) + u'_' +
                                                 (therapist ? part(*therapist) : QStringLiteral("none")));
    const QString newPath = base + u'_' + now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".csv");
    // A plain rename: a file of the new name is replaced; a failed rename leaves the table where it was,
    // and the upload then finds no file.
    std::rename(QFile::encodeName(oldPath).constData(), QFile::encodeName(newPath).constData());
    RunnerDelegate delegate;
    Uploader(uploadUrl(server), newPath, QFileInfo(newPath).fileName(), delegate);
}

} // namespace qdf::resultfiles
