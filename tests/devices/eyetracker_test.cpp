// The two eye-tracker links as a script meets them through tclrun: the mailbox with the fake kit (which
// calls the gaze callback from its own thread) and without a kit, and the server client against a server
// on 127.0.0.1:6555 that this test holds and that records every request.
#include "links_fixture.h"

#include "fakes/fake_tobii_sample.h"
#include "tests/support/TestPaths.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace links_test;

namespace {

const QString fake_libs = testpaths::binaryPath(QStringLiteral("/fake_libs"));

QProcessEnvironment kit_environment(const QList<QPair<QString, QString>> &extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), fake_libs + QStringLiteral("/tobii"));
    for (const auto &[k, v] : extra)
        env.insert(k, v);
    return env;
}

// The log line the gaze link writes for a sample, rebuilt here in C's own formatting.
QByteArray expected_gaze_line(long i, const TobiiResearchGazeData &first, bool comma)
{
    const TobiiResearchGazeData s = fake_tobii_sample(i);
    auto real = [&](double v, const char *end) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%f%s", v, end);
        QByteArray t(buf);
        if (comma)
            t.replace('.', ',');
        return t;
    };
    auto valid = [](int32_t v) { return v == TOBII_RESEARCH_VALIDITY_VALID; };
    QByteArray line = QByteArray::number(qlonglong(s.system_time_stamp - first.system_time_stamp)) + '\t' +
                      QByteArray::number(qlonglong(s.device_time_stamp - first.device_time_stamp)) + '\t';
    const auto &l = s.left_eye;
    const auto &r = s.right_eye;
    line += valid(l.gaze_point.validity) ? real(l.gaze_point.position_on_display_area.x, "\t") +
                                               real(l.gaze_point.position_on_display_area.y, "\t")
                                         : QByteArray("0\t0\t");
    line += QByteArray::number(l.gaze_point.validity) + '\t';
    line += valid(r.gaze_point.validity) ? real(r.gaze_point.position_on_display_area.x, "\t") +
                                               real(r.gaze_point.position_on_display_area.y, "\t")
                                         : QByteArray("0\t0\t");
    line += QByteArray::number(r.gaze_point.validity) + '\t';
    line += valid(l.pupil_data.validity) ? real(l.pupil_data.diameter, "\t") : QByteArray("0\t");
    line += QByteArray::number(l.pupil_data.validity) + '\t';
    line += valid(r.pupil_data.validity) ? real(r.pupil_data.diameter, "\t") : QByteArray("0\t");
    line += QByteArray::number(r.pupil_data.validity) + '\n';
    return line;
}

class EyeTracker : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QByteArray file(const QString &name) const
    {
        QFile f(tmp.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir tmp;
};

// The script's side of the mailbox: command, wait a pass or two, read the result.
QString command(int c, const QString &after = {})
{
    return QStringLiteral("a1[1] = %1\nPAUSE 0.15\n%2").arg(c).arg(after);
}

TEST_F(EyeTracker, MailboxWithTheKitStreamsIntoTheLog)
{
    const int samples = 25;
    for (const bool comma : {true, false}) {
        SCOPED_TRACE(comma ? "decimal comma" : "decimal point");
        QFile::remove(tmp.filePath(QStringLiteral("gaze.txt")));
        Tclrun t(tmp);
        const RunResult r = t.run(
            QStringLiteral("NFORMAT = 1.3\nSET ALEN a1, 1024, 128\nPAUSE 0.05\n") +
                command(4, QStringLiteral("SHMEM 2, 2\nPRINT a1[1], \" \", s2, \"\\n\"\n")) +
                command(5, QStringLiteral("PRINT a1[1], \"\\n\"\n")) +
                QStringLiteral("s1 = \"@gaze.txt\"\nSHMEM 1, 1\na1[2] = %1\na1[3] = 0.0078125\na1[4] = 7\n").arg(comma ? 0 : 1) +
                command(1, QStringLiteral("PRINT a1[1], \"\\n\"\nPAUSE 0.3\n")) +
                QStringLiteral("PRINT a1[3], \" \", a1[4], \" \", a1[5], \" \", a1[6], \" \", a1[7], \" \", a1[13], \"\\n\"\n") +
                command(2, QStringLiteral("PRINT a1[1], \"\\n\"\n")),
            kit_environment({{QStringLiteral("KOLV_FAKE_TOBII_SAMPLES"), QString::number(samples)}}));
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        const TobiiResearchGazeData last = fake_tobii_sample(samples - 1);
        const TobiiResearchGazeData first = fake_tobii_sample(0);
        EXPECT_EQ(r.out, QStringLiteral("0.000 running\n0.000\n0.000\n%1.000 %2.000 0.500 %3 1.000 4.250\n0.000\n")
                             .arg(last.system_time_stamp - first.system_time_stamp)
                             .arg(last.device_time_stamp - first.device_time_stamp)
                             .arg(QString::number(double(last.left_eye.gaze_point.position_on_display_area.y), 'f', 3)));
        // 0.0078125 lies halfway between two sixth digits: C rounds it to the even one.
        QByteArray expected = comma ? "520,000000\t290,500000\n0,007812\t7,000000\n"
                                    : "520.000000\t290.500000\n0.007812\t7.000000\n";
        for (long i = 0; i < samples; ++i)
            expected += expected_gaze_line(i, first, comma);
        EXPECT_EQ(file(QStringLiteral("gaze.txt")), expected);
    }
}

struct MailboxCase {
    const char *what;
    QList<QPair<QString, QString>> env; // empty: no kit on the library path
    QString script;
    QString out;
};

// Each case runs in a fresh tclrun with the mailbox bound.
void run_mailbox_cases(const QTemporaryDir &tmp, const std::vector<MailboxCase> &cases)
{
    for (const MailboxCase &c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        for (const auto &[k, v] : c.env)
            env.insert(k, v);
        Tclrun t(tmp);
        const RunResult r = t.run(QStringLiteral("NFORMAT = 1.0\nSET ALEN a1, 1024, 128\nPAUSE 0.05\n") + c.script, env);
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(EyeTracker, MailboxCommandResultsWithoutAKit)
{
    run_mailbox_cases(tmp, {
        {"no kit", {},
         command(5, "PRINT a1[1], \"\\n\"\n") + command(1, "PRINT a1[1], \"\\n\"\n") + command(3, "PRINT a1[1], \"\\n\"\n") +
             command(9, "PRINT a1[1], \"\\n\"\n") + command(-3, "PRINT a1[1], \"\\n\"\n"),
         "-998\nSubscribing to gaze data failed: 1\n-1\n0\n0\n-3\n"},
        {"subscribe before a search, 1.7 is command 1", {{"LD_LIBRARY_PATH", fake_libs + "/tobii"}},
         "a1[1] = 1.7\nPAUSE 0.15\nPRINT a1[1], \"\\n\"\n", "Subscribing to gaze data failed: 1\n-1\n"},
        {"log cannot be created", {{"LD_LIBRARY_PATH", fake_libs + "/tobii"}},
         command(5) + "s1 = \"/no_such_folder_here/gaze.txt\"\nSHMEM 1, 1\n" +
             command(1, "PRINT a1[1], \"\\n\"\n") + command(2, "PRINT a1[1], \"\\n\"\n"),
         "could no create logfile: /no_such_folder_here/gaze.txt!\n-2\n0\n"},
    });
}

TEST_F(EyeTracker, MailboxSearchOutcomes)
{
    run_mailbox_cases(tmp, {
        {"no tracker found", {{"LD_LIBRARY_PATH", fake_libs + "/tobii"}, {"KOLV_FAKE_TOBII_TRACKERS", "0"}},
         command(5, "PRINT a1[1], \"\\n\"\n"), "-998\n"},
        {"search fails", {{"LD_LIBRARY_PATH", fake_libs + "/tobii"}, {"KOLV_FAKE_TOBII_FAIL", "1"}},
         command(5, "PRINT a1[1], \"\\n\"\n"), "Finding trackers failed. Error: 201\n-999\n"},
        {"not calibrated", {{"LD_LIBRARY_PATH", fake_libs + "/tobii"}, {"KOLV_FAKE_TOBII_WIDTH", "99"}},
         command(5, "PRINT a1[1], \"\\n\"\n"), "not calibrated.\n-997\n"},
    });
}

// SHMEM: "@" through the path rule, variable numbers outside 1..100 taken as 1, at most 511 bytes.
TEST_F(EyeTracker, SharedMemoryTexts)
{
    Tclrun t(tmp);
    const RunResult r = t.run(QStringLiteral("SET ALEN a1, 1024, 128\nPAUSE 0.05\n"
                                             "s1 = \"@/sub/names.txt\"\nSHMEM 1, 0\nSHMEM 2, 5\nPRINT s5, \"\\n\"\n"
                                             "s1 = \"plain\"\nSHMEM 1, 101\nSHMEM 2, 6\nPRINT s6, \"\\n\"\n"
                                             "s7 = \"unchanged\"\nSHMEM 3, 7\nPRINT s7, \"\\n\"\n"
                                             "s8 = \"%1\"\nSHMEM 1, 8\nSHMEM 2, 9\nPRINT s9, \"\\n\"\n")
                                  .arg(QString(600, QLatin1Char('x'))));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    // The "@" is gone and the rest went through the script path rule (the engine's, tested with it).
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("/sub/names.txt")) && !lines[0].contains(QLatin1Char('@'))) << qPrintable(lines[0]);
    EXPECT_EQ(lines.mid(1), QStringList({"plain", "unchanged", QString(511, QLatin1Char('x')), ""}));
}

// ---- The server client ----

// The eye-tracker server: listens on 127.0.0.1:6555, records every request (split at its closing brace)
// and answers each with one line; a push request is followed by three frames.
class TrackerServer {
public:
    TrackerServer()
    {
        listen_fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(6555);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = bind(listen_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(listen_fd, 1) == 0;
        if (ok)
            thread = std::thread([this] { serve(); });
    }
    ~TrackerServer()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        ::close(listen_fd);
    }
    QList<QByteArray> requests()
    {
        std::lock_guard<std::mutex> l(lock);
        return received;
    }
    static QByteArray frame(int time)
    {
        return QStringLiteral("{\"timestamp\":\"2026-12-15 03:00:00.%1\",\"time\":%1,\"fix\":true,\"state\":7,"
                              "\"raw\":{\"x\":512.7,\"y\":384.2},\"avg\":{\"x\":500,\"y\":380},"
                              "\"lefteye\":{\"raw\":{\"x\":400,\"y\":300},\"avg\":{\"x\":401,\"y\":301},\"psize\":12.5,"
                              "\"pcenter\":{\"x\":0.25,\"y\":0.75}},"
                              "\"righteye\":{\"raw\":{\"x\":600,\"y\":310},\"avg\":{\"x\":601,\"y\":311},\"psize\":13.25,"
                              "\"pcenter\":{\"x\":0.5,\"y\":0.5}}}")
            .arg(time)
            .toUtf8();
    }
    bool ok = false;

private:
    void answer(int fd, const QByteArray &request)
    {
        QByteArray reply;
        if (request.contains("\"request\":\"get\"")) {
            QByteArray points;
            for (int i = 0; i < 18; ++i) // more than the 16 the record holds
                points += QStringLiteral("%1{\"state\":2,\"cp\":{\"x\":%2,\"y\":50},\"mecp\":{\"x\":1,\"y\":2},"
                                         "\"acd\":{\"ad\":0.5,\"adl\":0.25,\"adr\":0.75},\"mepix\":{\"mep\":3,\"mepl\":4,\"mepr\":5},"
                                         "\"asdp\":{\"asd\":6,\"asdl\":7,\"asdr\":8}}")
                              .arg(i ? "," : "")
                              .arg(100 * i)
                              .toUtf8();
            reply = "{\"category\":\"tracker\",\"request\":\"get\",\"statuscode\":200,\"values\":{\"push\":false,"
                    "\"heartbeatinterval\":250000,\"version\":1,\"trackerstate\":0,\"framerate\":30,"
                    "\"iscalibrated\":true,\"iscalibrating\":false,\"calibresult\":{\"result\":true,\"deg\":0.5,"
                    "\"degl\":0.6,\"degr\":0.125,\"num\":18,\"calibpoints\":[" +
                    points + "]},\"frame\":" + frame(1000) +
                    ",\"screenindex\":1,\"screenresw\":1280,\"screenresh\":1024,\"screenpsyw\":0.52,"
                    "\"screenpsyh\":0.29}}\n";
        } else if (request.contains("heartbeat")) {
            reply = "{\"category\":\"heartbeat\",\"statuscode\":200}\n";
        } else if (request.contains("\"push\":true")) {
            reply = "{\"category\":\"tracker\",\"request\":\"set\",\"statuscode\":200}\n";
            for (int time : {1033, 1066, 1099})
                reply += "{\"category\":\"tracker\",\"request\":\"get\",\"statuscode\":200,\"values\":{\"frame\":" +
                         frame(time) + "}}\n";
        } else {
            reply = "{\"category\":\"calibration\",\"statuscode\":200}\n";
        }
        ::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
    }
    void serve()
    {
        int fd = -1;
        QByteArray pending;
        while (!stop) {
            pollfd p{fd >= 0 ? fd : listen_fd, POLLIN, 0};
            if (poll(&p, 1, 20) != 1)
                continue;
            if (fd < 0) {
                fd = accept(listen_fd, nullptr, nullptr);
                continue;
            }
            char buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(fd);
                fd = -1;
                continue;
            }
            pending.append(buf, n);
            int depth = 0;
            for (qsizetype i = 0; i < pending.size(); ++i) {
                if (pending[i] == '{')
                    ++depth;
                else if (pending[i] == '}' && --depth == 0) {
                    const QByteArray request = pending.left(i + 1);
                    pending.remove(0, i + 1);
                    i = -1;
                    {
                        std::lock_guard<std::mutex> l(lock);
                        received.append(request);
                    }
                    answer(fd, request);
                }
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    int listen_fd = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex lock;
    QList<QByteArray> received;
};

// The kernel name of this process is the server's while the test runs.
class ServerProcessName {
public:
    ServerProcessName()
    {
        prctl(PR_GET_NAME, saved);
        prctl(PR_SET_NAME, "EyeTribe.exe");
    }
    ~ServerProcessName() { prctl(PR_SET_NAME, saved); }

private:
    char saved[32] = {};
};

TEST_F(EyeTracker, ServerClientCommandsRequestsFramesAndGazeLog)
{
    // Without the server's process the connect gives 1 and nothing is sent.
    {
        Tclrun t(tmp);
        const RunResult r = t.run(QStringLiteral("NFORMAT = 1.0\nb1 = EYETRACK 0\nPRINT b1, \"\\n\"\n"));
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(r.out, QStringLiteral("1\n"));
    }
    ServerProcessName name;
    TrackerServer server;
    ASSERT_TRUE(server.ok) << "port 6555 is taken";
    // EYETRACK takes every comma behind it as its own, so each result goes to a variable first.
    auto results = [](const QStringList &calls) {
        QString text, print = QStringLiteral("PRINT ");
        for (int i = 0; i < calls.size(); ++i) {
            text += QStringLiteral("b%1 = EYETRACK %2\n").arg(i + 1).arg(calls[i]);
            print += QStringLiteral("b%1, \"%2\", ").arg(i + 1).arg(i + 1 < calls.size() ? " " : "\\n");
        }
        print.chop(2);
        return text + print + QStringLiteral("\n");
    };
    const QString script =
        QStringLiteral("NFORMAT = 1.0\n"
                       "SET ALEN a1, 21\nSET ALEN a2, 5\nSET ALEN a3, 240\nSET ALEN a4, 20\nSET ALEN a5, 5\n"
                       "a5 = 2, 1920, 1080.9, 52.5, 29.25\n") +
        results({"1", "0", "4"}) + QStringLiteral("PAUSE 1\n") + results({"4"}) +
        QStringLiteral("NFORMAT = 1.3\nb9 = EYETRACK 6, 2\nNFORMAT = 1.0\nPRINT b9, \" \"\nNFORMAT = 1.3\n"
                       "PRINT a2[1], \" \", a2[2], \" \", a2[3], \" \", a2[4], \" \", a2[5], \"\\n\"\n"
                       "b9 = EYETRACK 13, 3\n"
                       "PRINT a3[1], \" \", a3[2], \" \", a3[3], \" \", a3[4], \" \", a3[5], \"\\n\"\n"
                       "PRINT a3[6], \" \", a3[7], \" \", a3[8], \" \", a3[11], \" \", a3[17], \" \", a3[19], \" \", "
                       "a3[217], \" \", a3[230], \"\\n\"\nNFORMAT = 1.0\n") +
        results({"13, 4", "13, 0"}) + QStringLiteral("PRINT a4[1], \"\\n\"\n") +
        results({"7, 1", "7, 1", "7, 4", "7, 101"}) +
        QStringLiteral("PRINT a1[1], \" \", a1[2], \" \", a1[3], \" \", a1[4], \" \", a1[5], \" \", a1[8], \" \", "
                       "a1[15], \" \", a1[19], \"\\n\"\n"
                       "s6 = \"/no_such_folder_here/g.txt\"\ns1 = \"gaze.txt\"\n") +
        results({"15", "14, 101", "14, 5", "14, 6", "14, 1, 0", "14, 1"}) + results({"5, 5", "5, 7", "5, 0"}) +
        results({"2, 1"}) + QStringLiteral("PAUSE 1\n") + results({"7, 1"}) +
        QStringLiteral("PRINT a1[1], \"\\n\"\n") + results({"4"}) +
        results({"3, 2", "8", "9, 9", "10, 100, 200", "11", "12", "16", "2"}) + QStringLiteral("PAUSE 0.5\n") +
        results({"15", "15", "1"});
    Tclrun t(tmp);
    const RunResult r = t.run(script);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("0 0 0\n"
                                    "200\n"
                                    "0 1.000 1280.000 1024.000 0.520 0.290\n"
                                    "1.000 0.500 0.600 0.125 18.000\n"
                                    "2.000 0.000 50.000 0.500 6.000 8.000 1500.000 0.000\n"
                                    "0 1\n0\n"
                                    "0 3 2 1\n"
                                    "1000 1 7 512 384 400 600 13\n"
                                    "1 2 3 4 0 1\n"
                                    "0 2 1\n"
                                    "0\n"
                                    "0\n1099\n200\n"
                                    "0 0 0 0 0 0 0 0\n"
                                    "0 1 0\n"));
    const QList<QByteArray> requests = server.requests();
    QList<QByteArray> sent;
    int heartbeats = 0;
    for (const QByteArray &q : requests) {
        if (q == "{\"category\":\"heartbeat\"}")
            ++heartbeats;
        else
            sent.append(q);
    }
    EXPECT_GE(heartbeats, 1);
    const QList<QByteArray> expected{
        "{\"category\":\"tracker\",\"request\":\"get\",\"values\":[\"push\",\"heartbeatinterval\",\"version\","
        "\"trackerstate\",\"framerate\",\"iscalibrated\",\"iscalibrating\",\"calibresult\",\"frame\",\"screenindex\","
        "\"screenresw\",\"screenresh\",\"screenpsyw\",\"screenpsyh\"]}",
        "{\"category\":\"tracker\",\"request\":\"set\",\"values\":{\"screenindex\":2,\"screenresw\":1920,"
        "\"screenresh\":1080,\"screenpsyw\":52.500000,\"screenpsyh\":29.250000}}",
        "{\"category\":\"tracker\",\"request\":\"set\",\"values\":{\"push\":true}}",
        "{\"category\":\"tracker\",\"request\":\"set\",\"values\":{\"version\":2}}",
        "{\"category\":\"calibration\",\"request\":\"clear\"}",
        "{\"category\":\"calibration\",\"request\":\"start\",\"values\":{\"pointcount\":9}}",
        "{\"category\":\"calibration\",\"request\":\"pointstart\",\"values\":{\"x\":100,\"y\":200}}",
        "{\"category\":\"calibration\",\"request\":\"pointend\"}",
        "{\"category\":\"calibration\",\"request\":\"abort\"}",
        "{\"category\":\"tracker\",\"request\":\"set\",\"values\":{\"push\":false}}",
    };
    EXPECT_EQ(sent, expected);
    // The log: the header with the screen and calibration, then the three pushed frames from time 0. The
    // right eye's degree, 0.125, lies halfway between two second digits: C rounds it to the even one.
    const QByteArray frame_rest = "\t1\t7\t512\t384\t500\t380\t400\t300\t401\t301\t12,50\t0,25\t0,75\t600\t310\t601\t311\t13,25\t0,50\t0,50\n";
    EXPECT_EQ(file(QStringLiteral("gaze.txt")),
              "1\t1280\t1024\t0.5200\t0,2900\t0,50\t0,60\t0,12\n0" + frame_rest + "33" + frame_rest + "66" + frame_rest);
}

} // namespace

namespace {

// The gaze log is never written after command 2 closed it: the kit calls back at 20 kHz while the script
// starts and ends the stream over and over, each time with a new log. Every log is whole: its header and
// then only complete lines of 12 columns.
TEST_F(EyeTracker, EndingTheStreamNeverWritesIntoAClosedLog)
{
    QString script = QStringLiteral("SET ALEN a1, 1024, 128\nPAUSE 0.05\na1[1] = 5\nPAUSE 0.1\na1[2] = 1\n");
    for (int i = 0; i < 20; ++i)
        script += QStringLiteral("s1 = \"@gaze%1.txt\"\nSHMEM 1, 1\na1[1] = 1\nPAUSE 0.03\na1[1] = 2\nPAUSE 0.02\n").arg(i);
    Tclrun t(tmp);
    const RunResult r = t.run(script, kit_environment({{QStringLiteral("KOLV_FAKE_TOBII_SAMPLES"), QStringLiteral("100000000")},
                                                       {QStringLiteral("KOLV_FAKE_TOBII_HZ"), QStringLiteral("20000")}}));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    int samples = 0;
    for (int i = 0; i < 20; ++i) {
        const QList<QByteArray> lines = file(QStringLiteral("gaze%1.txt").arg(i)).split('\n');
        ASSERT_GE(lines.size(), 3) << i;
        EXPECT_EQ(lines[0], "520.000000\t290.500000") << i;
        EXPECT_TRUE(lines.last().isEmpty()) << "a cut line at the end of log " << i;
        for (qsizetype k = 2; k + 1 < lines.size(); ++k)
            ASSERT_EQ(lines[k].count('\t'), 11) << "log " << i << " line " << k << ": " << lines[k].constData();
        samples += int(lines.size()) - 3;
    }
    EXPECT_GT(samples, 100);
}

} // namespace
