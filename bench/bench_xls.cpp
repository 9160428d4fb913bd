// The spreadsheet layer writing a 10,000-row x 10-column sheet to an .xls file and reading it back (five
// columns of numbers, five of text), beside python3-xlwt writing and python3-xlrd reading the same sheet
// in the same run (Debian's /usr/bin/python3 in a subprocess, timed with timeit, best of several).
// Target: at least 10x faster than the Python libraries; the ratios are reported as counters.
#include "bench/bench_support.h"
#include "engine/xls_layer.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <chrono>
#include <string>

namespace {

constexpr int ROWS = 10000;
constexpr int COLS = 10;
const char *PATH = "/tmp/kolv_bench_sheet.xls";

void write_sheet()
{
    xls_create(1);
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c) {
            if (c % 2 == 0)
                xls_dset(r, c, r * 0.5 + c);
            else
                xls_set(r, c, QByteArray("row ") + QByteArray::number(r) + " col " + QByteArray::number(c));
        }
    xls_save(PATH);
}

double read_sheet()
{
    xls_load(PATH);
    double sum = 0;
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c) {
            if (c % 2 == 0)
                sum += xls_dget(r, c);
            else
                sum += double(xls_get(r, c).value_or(QByteArray()).size());
        }
    return sum;
}

const std::string PY_WRITE = "import xlwt\n"
                             "def write():\n"
                             "    wb = xlwt.Workbook()\n"
                             "    ws = wb.add_sheet('Sheet1')\n"
                             "    for r in range(10000):\n"
                             "        for c in range(10):\n"
                             "            ws.write(r, c, r * 0.5 + c if c % 2 == 0 else 'row %d col %d' % (r, c))\n"
                             "    wb.save('/tmp/kolv_bench_py.xls')\n";

const std::string PY_READ = PY_WRITE + "write()\n"
                                       "import xlrd\n"
                                       "def read():\n"
                                       "    s = xlrd.open_workbook('/tmp/kolv_bench_py.xls').sheet_by_index(0)\n"
                                       "    return sum(len(str(s.cell_value(r, c))) for r in range(10000) for c in range(10))\n";

void BM_XlsWrite10000x10(benchmark::State &state)
{
    double ours = 1e9;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        write_sheet();
        ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    report(state, ours, python_seconds(PY_WRITE, "write()", 1, 3), "xlwt");
}
BENCHMARK(BM_XlsWrite10000x10)->Unit(benchmark::kMillisecond);

void BM_XlsRead10000x10(benchmark::State &state)
{
    write_sheet();
    double ours = 1e9;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(read_sheet());
        ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    report(state, ours, python_seconds(PY_READ, "read()", 1, 3), "xlrd");
    std::remove("/tmp/kolv_bench_py.xls");
    std::remove(PATH);
}
BENCHMARK(BM_XlsRead10000x10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
