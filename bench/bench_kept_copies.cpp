// A write beside a temporary folder full of other users' names. Every write of an existing file first
// looks for the whole copy that an interrupted write in place may have left of it, in the user's own
// folders, some of which lie in the temporary folder, where any user may make names of any kind
// ("kolvenrast-unfinished-<uid>-*" among them). BM_WriteBesideForeignNames times one write of 64 kB over an
// existing file (replace_file_with: by the rename, in_place:0, or in place in a folder that takes no work
// file, in_place:1) with the temporary folder (TMPDIR) holding 200,000 such names of another user's, beside
// the same write with an empty temporary folder, alternately in every round; taken:1 has another user hold
// the usual name "kolvenrast-unfinished-<uid>" in both temporary folders before the user's first write.
// Counters: with_ms and without_ms (medians), ratio (the median of the rounds' ratios;
// target at most 1.2).
//
// Run as root, the writes are made as the user nobody (the real and effective ids; root's names are then
// another user's); run as another user, the names are folders of that user's that others may enter, which
// no kept folder may be, and the folder that takes no work file is a read-only one. Everything lies in a
// folder of the run's own in /dev/shm (in memory, where a sync costs little and the search shows whole),
// removed at the end.
#include "engine/whole_file.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int FOREIGN_NAMES = 200000;
constexpr uid_t NOBODY = 65534;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The folders of the benchmark, made once for the whole program.
struct Place {
    QString base, with, without, own, locked, home, taken_home;
    uid_t writer = ::getuid();
    bool ready = false;

    Place()
    {
        const QString shm = QStringLiteral("/dev/shm");
        base = QStringLiteral("%1/kolv_bench_kept_%2").arg(QDir(shm).exists() ? shm : QStringLiteral("/tmp")).arg(::getpid());
        with = base + QStringLiteral("/with");
        without = base + QStringLiteral("/without");
        own = base + QStringLiteral("/own");
        locked = base + QStringLiteral("/locked");
        home = base + QStringLiteral("/home");
        taken_home = base + QStringLiteral("/taken-home"); // a home whose first write met the name taken
        const bool root = ::getuid() == 0;
        writer = root ? NOBODY : ::getuid();
        for (const QString &f : {base, with, without, own, locked, home, taken_home})
            if (!QDir().mkpath(f))
                return;
        const auto path = [](const QString &p) { return QFile::encodeName(p); };
        ::chmod(path(base).constData(), 0755);
        for (const QString &t : {with, without})
            ::chmod(path(t).constData(), 01777);
        for (const QString &f : {own, home, taken_home})
            if (root && ::chown(path(f).constData(), writer, writer) != 0)
                return;
        // The other user's names: folders of root's, or, for another user, folders that others may enter.
        const QByteArray prefix = path(with) + "/kolvenrast-unfinished-" + QByteArray::number(qulonglong(writer)) + '-';
        for (int i = 0; i < FOREIGN_NAMES; ++i)
            if (::mkdir((prefix + QByteArray::number(i).rightJustified(6, '0')).constData(), 0755) != 0)
                return;
        // The file of each kind of write: the writer's own, in its own folder and in one that takes no work file.
        for (const QString &folder : {own, locked}) {
            const QByteArray file = path(folder + QStringLiteral("/f.txt"));
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                return;
            ::close(fd);
            if (root && ::chown(file.constData(), writer, writer) != 0)
                return;
        }
        ::chmod(path(locked).constData(), 0555);
        ready = true;
    }
    ~Place()
    {
        ::chmod(QFile::encodeName(locked).constData(), 0755);
        QDir(base).removeRecursively();
    }
};

// Runs job as the writer (the ids changed back afterwards when run as root).
template <class Job>
void as_writer(const Place &place, Job job)
{
    const bool root = ::getuid() == 0;
    if (root && ::setresuid(place.writer, place.writer, 0) != 0)
        return;
    job();
    if (root && ::setresuid(0, 0, 0) != 0)
        std::abort();
}

void BM_WriteBesideForeignNames(benchmark::State &state)
{
    static Place place;
    if (!place.ready) {
        state.SkipWithError("the benchmark's folders could not be made");
        return;
    }
    const QString file = (state.range(0) ? place.locked : place.own) + QStringLiteral("/f.txt");
    // The usual name taken: a folder of root's, or, for another user, one that others may enter.
    QList<QByteArray> taken;
    if (state.range(1))
        for (const QString &temp : {place.with, place.without})
            taken.append(QFile::encodeName(temp) + "/kolvenrast-unfinished-" + QByteArray::number(qulonglong(place.writer)));
    for (const QByteArray &usual : taken)
        if (::rmdir(usual.constData()), ::mkdir(usual.constData(), 0755) != 0 || ::chmod(usual.constData(), 0755) != 0) {
            state.SkipWithError("the usual name could not be taken");
            return;
        }
    const QByteArray data(64 * 1024, 'x');
    ::setenv("HOME", QFile::encodeName(state.range(1) ? place.taken_home : place.home).constData(), 1);
    ::unsetenv("XDG_STATE_HOME");
    bool failed = false;
    const auto write_with = [&](const QString &temp) {
        ::setenv("TMPDIR", QFile::encodeName(temp).constData(), 1);
        const auto t0 = std::chrono::steady_clock::now();
        QString reason;
        if (!replace_file_with(file, data, &reason)) {
            std::fprintf(stderr, "%s\n", reason.toLocal8Bit().constData());
            failed = true;
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    std::vector<double> with, without, ratios;
    as_writer(place, [&] {
        // A first write with each temporary folder, untimed: whatever a first write makes there once.
        write_with(place.with);
        write_with(place.without);
        for (auto _ : state) {
            const double a = write_with(place.with);
            const double b = write_with(place.without);
            with.push_back(a);
            without.push_back(b);
            ratios.push_back(a / std::max(b, 1e-6));
        }
    });
    for (const QByteArray &usual : taken)
        ::rmdir(usual.constData());
    if (failed)
        state.SkipWithError("a write failed");
    state.counters["with_ms"] = median(with);
    state.counters["without_ms"] = median(without);
    state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_WriteBesideForeignNames)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"in_place", "taken"})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
