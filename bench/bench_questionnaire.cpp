// A headless questionnaire run of 1,000 pages: a 16-answer choice page shown and answered 1,000 times
// through the scripted pages (the page model the window draws), the raw record written at the end. The
// figure to keep under 1 s is the time of one whole run (compilation included). Then the result upload
// on loopback.
#include "platform/HeadlessPlatform.h"
#include "questionnaire/ParseUTF8.h"
#include "questionnaire/headless_run.h"
#include "questionnaire/results/result_upload.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int PAGES = 1000;

QString questionnaire()
{
    QString answers;
    for (int i = 0; i < 16; ++i)
        answers += QStringLiteral(" \"answer %1\"").arg(i + 1);
    return QStringLiteral("SETV1 %1\n:A\nASK1 \"@Q@Which one?\" 16").arg(PAGES) + answers +
           QStringLiteral("\nDSZV1 :A\nEND\n");
}

void BM_HeadlessRun1000Pages(benchmark::State &state)
{
    platform::HeadlessPlatform headless;
    platform::install(&headless);
    QTemporaryDir home;
    const QString source = questionnaire();
    QStringList lines;
    for (int i = 0; i < PAGES; ++i)
        lines << QString::number(i % 16 + 1);
    qputenv("TMPDIR", home.path().toUtf8());
    for (auto _ : state) {
        qdf::reset_questionnaire_state();
        if (qdf::ParseUTF8::ParsQDF(source, home.path()) != 0) {
            state.SkipWithError("the questionnaire does not compile");
            break;
        }
        qdf::ScriptedPages pages;
        qdf::ScriptedHost host(QDateTime(QDate(2024, 4, 3), QTime(9, 0)), home.path(), 1);
        qdf::QDFExecute runner(host, pages);
        const qdf::HeadlessResult r = qdf::run_with_answers(runner, pages, host, home.filePath(QStringLiteral("q.qdf")), lines);
        if (r.status != 0 || pages.transcript.size() < PAGES) {
            state.SkipWithError(qPrintable(QStringLiteral("the run failed: ") + r.error));
            break;
        }
    }
    platform::install(nullptr);
    state.counters["pages"] = PAGES;
}
BENCHMARK(BM_HeadlessRun1000Pages)->Unit(benchmark::kMillisecond);

// The upload of a 200 kB table to a web server on 127.0.0.1 (tests/questionnaire/upload_server.py),
// beside a bare round trip to the same server: a new connection, the same request bytes written and the
// reply read (bare_ms). The upload should cost no more than that one round trip (ratio near 1).
class Delegate : public qdf::resultfiles::UploadDelegate {
public:
    void onUploadDone(qdf::resultfiles::Uploader &) override {}
    void onUploadError(qdf::resultfiles::Uploader &) override { failed = true; }
    bool failed = false;
};

void BM_UploadLoopback(benchmark::State &state)
{
    platform::HeadlessPlatform headless;
    platform::install(&headless);
    QTemporaryDir dir;
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KOLV_SOURCE_DIR "/tests/questionnaire/upload_server.py"), dir.path(), QStringLiteral("YES")});
    if (!server.waitForReadyRead(10000)) {
        state.SkipWithError("the upload server did not start");
        return;
    }
    const quint16 port = quint16(server.readLine().trimmed().toUInt());
    QByteArray table;
    for (int i = 0; table.size() < 200000; ++i)
        table += "USER\t09:05:07\t03.04.24\t" + QByteArray::number(i) + "\tsome answer\tENDINP\n";
    const QString file = dir.filePath(QStringLiteral("Output_eva_P_T_20240403090507.csv"));
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(table);
    f.close();
    const QUrl url = qdf::resultfiles::uploadUrl(QStringLiteral("127.0.0.1:%1").arg(port));
    const QByteArray body = qdf::resultfiles::Uploader::body(QStringLiteral("t.csv"), table);
    const QByteArray request = "POST /uploader.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                               "boundary=0xKhTmLbOuNdArY\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    double upload = 0, bare = 0;
    int n = 0;
    Delegate d;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        qdf::resultfiles::Uploader u(url, file, QStringLiteral("t.csv"), d);
        const auto t1 = std::chrono::steady_clock::now();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
        // As the network library writes a request: the head, then the body.
        const qsizetype head = request.indexOf("\r\n\r\n") + 4;
        socket.write(request.left(head));
        socket.flush();
        socket.write(request.mid(head));
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            socket.readAll();
        const auto t2 = std::chrono::steady_clock::now();
        if (!u.uploadDidSucceed || d.failed) {
            state.SkipWithError("the upload failed");
            break;
        }
        upload += std::chrono::duration<double, std::milli>(t1 - t0).count();
        bare += std::chrono::duration<double, std::milli>(t2 - t1).count();
        ++n;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    server.closeWriteChannel();
    server.waitForFinished(5000);
    platform::install(nullptr);
    if (n > 0) {
        state.counters["upload_ms"] = upload / n;
        state.counters["bare_ms"] = bare / n;
        state.counters["ratio"] = bare > 0 ? upload / bare : 0;
    }
}
BENCHMARK(BM_UploadLoopback)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
