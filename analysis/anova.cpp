#include "analysis/anova.h"

#include "analysis/fdist.h"
#include "analysis/script_arrays.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/convert.h"
#include "engine/script_file.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

namespace anova_detail {

namespace {

// Cells the analysis keeps at most (a design beyond it is reported as an allocation it cannot make).
constexpr uint64_t MAX_CELLS = uint64_t(1) << 24;
// Factors at most: every subset of them is an effect.
constexpr int MAX_FACTORS = 20;

} // namespace

std::vector<uint32_t> effect_order(int factors)
{
    std::vector<uint32_t> masks;
    for (uint32_t m = 1; m < (uint32_t(1) << factors); ++m)
        masks.push_back(m);
    std::stable_sort(masks.begin(), masks.end(), [](uint32_t a, uint32_t b) {
        const int ca = std::popcount(a & 0xFu), cb = std::popcount(b & 0xFu);
        return ca != cb ? ca < cb : a < b;
    });
    return masks;
}

Outcome analyse(const std::vector<Observation> &obs, int factors, Table &t, std::vector<int64_t> &missing)
{
    const int k = factors;
    if (k > MAX_FACTORS) {
        missing.assign(1, int64_t((uint64_t(1) << MAX_FACTORS) * sizeof(double)));
        return Outcome::TooLarge;
    }
    // Levels in the order of their first appearance.
    std::vector<std::vector<int64_t>> levels(static_cast<size_t>(k));
    std::vector<std::unordered_map<int64_t, uint32_t>> position(static_cast<size_t>(k));
    for (const Observation &o : obs)
        for (int f = 0; f < k; ++f)
            if (position[size_t(f)].emplace(o.levels[size_t(f)], uint32_t(levels[size_t(f)].size())).second)
                levels[size_t(f)].push_back(o.levels[size_t(f)]);
    uint64_t cells = 1;
    for (const auto &l : levels) {
        cells *= std::max<uint64_t>(l.size(), 1);
        if (cells > MAX_CELLS) {
            missing.assign(1, int64_t(cells * 3 * sizeof(double)));
            return Outcome::TooLarge;
        }
    }

    // Cell of each observation: mixed radix, first factor most significant.
    std::vector<uint64_t> cell_of(obs.size());
    std::vector<double> sum(cells, 0.0);
    std::vector<uint64_t> count(cells, 0);
    for (size_t i = 0; i < obs.size(); ++i) {
        uint64_t c = 0;
        for (int f = 0; f < k; ++f)
            c = c * levels[size_t(f)].size() + position[size_t(f)].at(obs[i].levels[size_t(f)]);
        cell_of[i] = c;
        sum[c] += obs[i].value;
        ++count[c];
    }
    for (uint64_t c = 0; c < cells; ++c) {
        if (count[c] != 0)
            continue;
        missing.assign(size_t(k), 0);
        for (int f = k - 1; f >= 0; --f) {
            const uint64_t n = levels[size_t(f)].size();
            missing[size_t(f)] = levels[size_t(f)][c % n];
            c /= n;
        }
        return Outcome::EmptyCell;
    }

    std::vector<double> mean(cells);
    double inverse_counts = 0;
    for (uint64_t c = 0; c < cells; ++c) {
        mean[c] = sum[c] / double(count[c]);
        inverse_counts += 1.0 / double(count[c]);
        if (c > 0 && count[c] != count[c - 1])
            t.equal_cells = false;
    }
    const double nh = double(cells) / inverse_counts;
    double grand = 0;
    for (double m : mean)
        grand += m;
    grand /= double(cells);
    for (double &m : mean)
        m -= grand;

    // Within cells, and the total, from the deviations themselves: no difference of large sums.
    double within = 0;
    double all = 0;
    for (const Observation &o : obs)
        all += o.value;
    all /= double(obs.size());
    double total = 0;
    for (size_t i = 0; i < obs.size(); ++i) {
        const double cell_mean = sum[cell_of[i]] / double(count[cell_of[i]]);
        within += (obs[i].value - cell_mean) * (obs[i].value - cell_mean);
        total += (obs[i].value - all) * (obs[i].value - all);
    }

    // [K] for every subset of the factors: the squared marginal sums of the cell means.
    const uint32_t subsets = uint32_t(1) << k;
    std::vector<double> bracket(subsets, 0.0);
    std::vector<double> margin;
    for (uint32_t K = 0; K < subsets; ++K) {
        uint64_t size = 1;
        double others = 1;
        for (int f = 0; f < k; ++f) {
            if (K & (1u << f))
                size *= levels[size_t(f)].size();
            else
                others *= double(levels[size_t(f)].size());
        }
        margin.assign(size, 0.0);
        for (uint64_t c = 0; c < cells; ++c) {
            uint64_t rest = c, m = 0, weight = 1;
            for (int f = k - 1; f >= 0; --f) {
                const uint64_t n = levels[size_t(f)].size();
                if (K & (1u << f)) {
                    m += (rest % n) * weight;
                    weight *= n;
                }
                rest /= n;
            }
            margin[m] += mean[c];
        }
        double squares = 0;
        for (double v : margin)
            squares += (nh * v) * (nh * v);
        bracket[K] = squares / (nh * others);
    }

    // A term without degrees of freedom has no mean square, and an effect without them, or without an
    // error mean square, no F and no p: they are NaN, never 0, which would read as a p of 0 (a highly
    // significant effect) where there is no test at all.
    const double none = std::numeric_limits<double>::quiet_NaN();
    t.df_within = int64_t(obs.size()) - int64_t(cells);
    t.ss_within = within;
    t.has_f = t.df_within > 0;
    t.ms_within = t.has_f ? within / double(t.df_within) : none;
    for (uint32_t K : effect_order(k)) {
        EffectRow row;
        for (int f = 0; f < k; ++f)
            if (K & (1u << f))
                row.factors.push_back(f);
        // Inclusion and exclusion over the subsets J of K.
        double ss = 0;
        for (uint32_t J = K;; J = (J - 1) & K) {
            const int sign = (std::popcount(K) - std::popcount(J)) % 2 ? -1 : 1;
            ss += sign * bracket[J];
            if (J == 0)
                break;
        }
        row.ss = ss;
        row.df = 1;
        for (int f : row.factors)
            row.df *= int64_t(levels[size_t(f)].size()) - 1;
        row.ms = row.df > 0 ? ss / double(row.df) : none;
        row.f = row.p = none;
        if (t.has_f && row.df > 0) {
            row.f = row.ms / t.ms_within;
            row.p = GetFDist(row.f, double(row.df), double(t.df_within));
        }
        row.pe2 = ss + within > 0 ? ss / (ss + within) : 0.0;
        t.effects.push_back(row);
    }
    if (t.equal_cells) {
        t.ss_total = total;
        t.df_total = int64_t(obs.size()) - 1;
    }
    return Outcome::Ok;
}

namespace {

// Characters of a UTF-8 text (the table aligns by characters).
int length_of(const std::string &s)
{
    int n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string spaces(int n)
{
    return n > 0 ? std::string(size_t(n), ' ') : std::string();
}

std::string print_float(double x)
{
    return QString::asprintf("%4.2f", x).toStdString();
}

// A mean square, F or p that the design leaves undefined (NaN) prints as "-".
std::string print_or_none(double x)
{
    return std::isnan(x) ? std::string("-") : print_float(x);
}

std::string print_SS_df(double ss, int64_t df)
{
    const std::string s = print_float(ss);
    return spaces(12) + s + spaces(12 - length_of(s)) + QString::asprintf("%4lld", static_cast<long long>(df)).toStdString();
}

std::string print_SS_df_MS(double ss, int64_t df, const std::string &ms)
{
    return print_SS_df(ss, df) + spaces(12) + ms;
}

std::string joined(const std::vector<std::string> &names, const std::vector<int> &factors, const char *sep)
{
    std::string out;
    for (size_t i = 0; i < factors.size(); ++i) {
        if (i)
            out += sep;
        out += names[size_t(factors[i])];
    }
    return out;
}

std::vector<int> all_factors(size_t k)
{
    std::vector<int> f(k);
    for (size_t i = 0; i < k; ++i)
        f[i] = int(i);
    return f;
}

} // namespace

std::string format_table(const Table &t, const std::vector<std::string> &names)
{
    const std::string error_name = "S/" + joined(names, all_factors(names.size()), " X ");
    int width = length_of(error_name);
    int extra = 0;
    if (width < 6) {
        extra = 6 - width;
        width = 6;
    }
    const auto bar = [&](char c) { return std::string(size_t(width + 84), c) + "\n"; };
    const std::string gap = spaces(12);

    std::string out = bar('=');
    out += "SOURCE" + spaces(width + 6) + "SS" + gap + "df" + gap + "MS" + gap + "F" + gap + "p" + gap + "pe^2\n";
    out += bar('-');
    for (const EffectRow &row : t.effects) {
        const std::string name = joined(names, row.factors, " X ");
        const std::string ms = print_or_none(row.ms);
        const std::string f = print_or_none(row.f);
        const std::string p = print_or_none(row.p);
        const std::string pe2 = print_float(row.pe2);
        out += name + spaces(width - length_of(name)) + print_SS_df_MS(row.ss, row.df, ms);
        out += spaces(14 - length_of(ms)) + f + spaces(12 - length_of(f)) + p + spaces(12 - length_of(p));
        out += pe2 + spaces(12 - length_of(pe2)) + "\n";
    }
    out += error_name + spaces(extra) +
           print_SS_df_MS(t.ss_within, t.df_within, print_or_none(t.ms_within)) + "\n";
    out += bar('-');
    if (t.equal_cells) {
        out += "Total" + spaces(width - 5) + print_SS_df(t.ss_total, t.df_total) + "\n";
        out += bar('-');
    }
    return out;
}

} // namespace anova_detail

using namespace anova_detail;

namespace {

// Output of one analysis: progress texts, the table and the error texts go to the print window; with a
// result array nothing is printed.
struct Run {
    bool quiet = false;
    void print(const std::string &text) const
    {
        if (!quiet && tcle)
            tcle->Print(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    // An error that stops the analysis; its text reaches the print window whatever the form.
    int32_t fatal_error(const std::string &text) const
    {
        if (tcle)
            tcle->Print(QString::fromUtf8(text.data(), qsizetype(text.size())) + QLatin1Char('\n'));
        return -1;
    }
};

// Analyses and reports; 0, or -1 when a cell is empty or the design is too large.
int32_t analyse_and_report(const Run &run, const std::vector<Observation> &obs, const std::vector<std::string> &names,
                           Table &t)
{
    const int k = int(names.size());
    run.print("scanning data...\n");
    run.print("\nArranging data...\n");
    run.print("\nComputing indices...\n");
    std::vector<int64_t> missing;
    const Outcome outcome = analyse(obs, k, t, missing);
    if (outcome == Outcome::TooLarge)
        return run.fatal_error("Couldn't allocate " + std::to_string(missing.empty() ? 0 : missing[0]) + " bytes");
    if (outcome == Outcome::EmptyCell) {
        // An error: it reaches the print window even when the results go to an array.
        std::string text = "Missing subjects in cell ";
        for (int f = 0; f < k; ++f)
            text += names[size_t(f)] + "[" + std::to_string(missing[size_t(f)]) + "] ";
        return run.fatal_error(text);
    }
    run.print("Computing sums...\n");
    if (!t.equal_cells)
        run.print("Unequal sample sizes; using harmonic means\n");
    run.print(format_table(t, names));
    return 0;
}

// The fields of a data line: separated by blanks and tabs.
std::vector<std::pair<size_t, size_t>> fields_of(const std::string &line)
{
    std::vector<std::pair<size_t, size_t>> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        out.emplace_back(start, i - start);
    }
    return out;
}

// The name of a header field: to the next tab on the line, or, without a tab in the rest of the line, to
// the next blank (names may hold blanks in a tab-separated header).
std::string header_name(const std::string &line, size_t start)
{
    size_t end = line.find('\t', start);
    if (end == std::string::npos)
        end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

int32_t anova(int argc, char **argv)
{
    if (argc < 3 || !argv[2])
        return -1;
    const Run run;
    const QString path = QString::fromUtf8(argv[2]);
    // Read by the rule of every file a script names: a regular text file of a bounded size.
    const std::optional<QByteArray> read = read_script_file(path, MAX_TEXT_FILE_BYTES);
    if (!read)
        return run.fatal_error(std::string("Couldn't open file ") + argv[2] + " as input");
    const QByteArray &bytes = *read;
    if (bytes.isEmpty())
        return -1;
    std::vector<std::string> lines;
    for (const QByteArray &l : bytes.split('\n')) {
        std::string s = l.toStdString();
        if (!s.empty() && s.back() == '\r')
            s.pop_back();
        lines.push_back(std::move(s));
    }
    if (bytes.endsWith('\n'))
        lines.pop_back(); // the line end of the last line opens no line of its own

    const std::string &header = lines[0];
    const auto head = fields_of(header);
    const int k = int(head.size()) - 1;
    if (k < 1)
        return run.fatal_error("Insufficient data on line 1");
    std::vector<std::string> names;
    for (int f = 0; f < k; ++f)
        names.push_back(header_name(header, head[size_t(f)].first));

    run.print("reading data...\n");
    std::vector<Observation> obs;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        const auto fields = fields_of(line);
        if (int(fields.size()) < k + 1)
            return run.fatal_error("Insufficient data on line " + std::to_string(i + 1));
        Observation o;
        for (int f = 0; f < k; ++f)
            o.levels.push_back(std::strtoll(line.c_str() + fields[size_t(f)].first, nullptr, 10));
        o.value = std::strtod(line.c_str() + fields[size_t(k)].first, nullptr);
        obs.push_back(std::move(o));
    }
    run.print(std::to_string(obs.size()) + " samples read\n");
    if (obs.empty())
        return run.fatal_error("Insufficient data on line 2");
    Table t;
    return analyse_and_report(run, obs, names, t);
}

int32_t Statistics::DoAnova(const QString &path, int san1, int san2, int san3, int san4, int hnames, int danum)
{
    if (!path.isEmpty()) {
        QByteArray program = "anova", option = "-h", file = path.toUtf8();
        char *argv[] = {program.data(), option.data(), file.data()};
        return anova(3, argv);
    }
    return array_anova(san1, san2, san3, san4, hnames, danum);
}

int32_t Statistics::array_anova(int san1, int san2, int san3, int san4, int hnames, int danum)
{
    const ABUFF *a = filled_array(san1);
    if (!a)
        return -1;
    const uint32_t size = a->SIZE;
    const auto same_size = [size](int n) {
        const ABUFF *x = filled_array(n);
        return x && x->SIZE == size ? x : nullptr;
    };
    const ABUFF *b = san2 ? same_size(san2) : nullptr;
    const ABUFF *c = san3 ? same_size(san3) : nullptr;
    const ABUFF *v = same_size(san4);
    if ((san2 && !b) || (san3 && !c) || !v || hnames < 0 || hnames > NUM_DTEXT)
        return -1;
    ABUFF *result = nullptr;
    if (danum) {
        result = script_array(danum);
        if (!result || !same_size(danum))
            return -1;
    }

    // The factors in order: A, then B and C when given (C without B is the second factor).
    struct Factor {
        const ABUFF *array;
        int item; // offset of its name item from t
        const char *letter;
    };
    std::vector<Factor> factors{{a, 0, "A"}};
    if (b)
        factors.push_back({b, 1, "B"});
    if (c)
        factors.push_back({c, 2, "C"});
    std::vector<std::string> names;
    for (const Factor &f : factors) {
        const int item = hnames + f.item;
        names.push_back(hnames >= 1 && item <= NUM_DTEXT ? dtext[item - 1].text.toStdString() : f.letter);
    }
    std::vector<Observation> obs(size);
    for (uint32_t j = 0; j < size; ++j) {
        for (const Factor &f : factors)
            obs[j].levels.push_back(trunc64(f.array->ADRESS[j]));
        obs[j].value = v->ADRESS[j];
    }

    Run run;
    run.quiet = result != nullptr;
    Table t;
    if (analyse_and_report(run, obs, names, t) != 0)
        return -1;
    if (!result)
        return 0;

    const size_t effects = t.effects.size(), rows = effects + 1;
    NewArray out(uint32_t(6 * rows));
    if (!out.ok())
        return run.fatal_error("Couldn't allocate " + std::to_string(6 * rows * sizeof(double)) + " bytes");
    for (size_t m = 0; m < effects; ++m) {
        const EffectRow &e = t.effects[m];
        const double column[6] = {e.ss, double(e.df), e.ms, e.f, e.p, e.pe2};
        for (size_t j = 0; j < 6; ++j)
            out[j * rows + m] = column[j];
    }
    out[0 * rows + effects] = t.ss_within;
    out[1 * rows + effects] = double(t.df_within);
    out[2 * rows + effects] = t.ms_within;
    out.commit(*result);

    if (hnames >= 1) {
        int item = hnames + 3;
        const auto store = [&item](const std::string &text) {
            if (item >= 1 && item <= NUM_DTEXT)
                dtext[item - 1].text = QString::fromStdString(text);
            ++item;
        };
        for (const EffectRow &e : t.effects)
            store(joined(names, e.factors, " x "));
        store("S/" + joined(names, all_factors(names.size()), " x "));
    }
    return 0;
}
