// The module of the result upload's transport: an HTTP post with QNetworkAccessManager, waited for in a
// local event loop within the timeout.
#include "questionnaire/results/result_upload.h"

#include "platform/module_entry.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {

using qdf::resultfiles::HttpReply;
using qdf::resultfiles::HttpTransport;

class NetworkTransport : public HttpTransport {
public:
    HttpReply post(const QUrl &url, const QByteArray &contentType, const QByteArray &body, int timeoutMs) override
    {
        HttpReply r;
        if (!QCoreApplication::instance())
            return r;
        // One manager for the program: its worker and connection settings are made once.
        static QPointer<QNetworkAccessManager> managerHolder;
        if (!managerHolder)
            managerHolder = new QNetworkAccessManager(QCoreApplication::instance());
        QNetworkAccessManager &manager = *managerHolder;
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        // A redirect would turn the post into something else: its answer is taken as the server's.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = manager.post(request, body);
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, reply, &QNetworkReply::abort);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        if (!reply->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        // Errors below 100 are the connection's (refused, unreachable, timed out); above, the server
        // answered with an HTTP status, and its text decides.
        const QNetworkReply::NetworkError e = reply->error();
        r.transportOk = e == QNetworkReply::NoError || int(e) >= 100;
        if (r.transportOk)
            r.body = reply->readAll();
        delete reply;
        return r;
    }
};

NetworkTransport networkTransport;

} // namespace

KOLV_MODULE_ENTRY(network, qdf::resultfiles::HttpTransport, networkTransport)
