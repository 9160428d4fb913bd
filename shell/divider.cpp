#include "shell/divider.h"

#include "platform/Platform.h"
#include "shell/modal.h"
#include "shell/programfolder.h"

#include <QButtonGroup>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <numeric>

int16_t xmode = 2;

namespace resistors {

std::vector<uint32_t> table(const std::vector<uint32_t> &values)
{
    std::vector<uint32_t> e;
    e.reserve(values.size() + 2);
    e.push_back(NOT_USED);
    e.insert(e.end(), values.begin(), values.begin() + std::min<size_t>(values.size(), MAX_VALUES));
    e.push_back(0);
    return e;
}

std::optional<std::vector<uint32_t>> readValues(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::vector<uint32_t> values;
    while (!f.atEnd() && values.size() < size_t(MAX_VALUES)) {
        // A line counts with its first 61 characters; the rest of a longer one (a note beside the value)
        // is passed over, never read as a line of its own.
        const QByteArray line = f.readLine(62);
        if (!line.endsWith('\n'))
            while (!f.atEnd() && !f.readLine(4096).endsWith('\n')) {
            }
        // Each line is read as a decimal integer: blanks, one sign, then the digits up to the first other
        // character, so "100 ohm" is 100. A line without digits reads as 0. No resistor comes from 0 (it
        // would short every combination it is in), from a negative number, or from a value of NOT_USED or
        // more (it would be taken for an open position).
        qsizetype i = 0;
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line.at(i))))
            ++i;
        bool negative = false;
        if (i < line.size() && (line.at(i) == '-' || line.at(i) == '+'))
            negative = line.at(i++) == '-';
        uint64_t v = 0;
        for (; i < line.size() && line.at(i) >= '0' && line.at(i) <= '9'; ++i)
            v = std::min<uint64_t>(v * 10 + uint64_t(line.at(i) - '0'), NOT_USED);
        if (!negative && v > 0 && v < NOT_USED)
            values.push_back(uint32_t(v));
    }
    return values;
}

double fieldValue(const QString &text)
{
    return modal::numericValue(text);
}

namespace {

// The pairs of table positions (i, j) in the order of two nested loops, with their value.
struct Pairs {
    int n = 0;                   // positions 0 .. n-1
    std::vector<double> value;   // by pair index i * n + j
    std::vector<int> byValue;    // pair indexes sorted by value
    std::vector<std::vector<int>> minIndex; // sparse table: smallest pair index over runs of byValue

    // The smallest pair index (loop order) among byValue[a..b].
    int smallest(int a, int b) const
    {
        const int k = std::bit_width(unsigned(b - a + 1)) - 1;
        return std::min(minIndex[size_t(k)][size_t(a)], minIndex[size_t(k)][size_t(b - (1 << k) + 1)]);
    }

    void index(const std::vector<bool> &usable)
    {
        byValue.clear();
        for (int p = 0; p < n * n; ++p)
            if (usable[size_t(p)])
                byValue.push_back(p);
        std::stable_sort(byValue.begin(), byValue.end(),
                         [&](int a, int b) { return value[size_t(a)] < value[size_t(b)]; });
        minIndex.assign(1, byValue);
        for (int k = 1; (1 << k) <= int(byValue.size()); ++k) {
            const auto &prev = minIndex.back();
            std::vector<int> next(byValue.size() - (size_t(1) << k) + 1);
            for (size_t i = 0; i < next.size(); ++i)
                next[i] = std::min(prev[i], prev[i + (size_t(1) << (k - 1))]);
            minIndex.push_back(std::move(next));
        }
    }

    // The first pair (loop order) whose value x satisfies above(x) and below(x); above must hold from some
    // position of the sorted values on, below up to some position. -1 when none does.
    template <class Above, class Below>
    int first(Above above, Below below) const
    {
        const auto v = [&](int k) { return value[size_t(byValue[size_t(k)])]; };
        int a = 0, b = int(byValue.size());
        // a: first sorted position where above holds.
        int lo = 0, hi = b;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (above(v(mid)))
                hi = mid;
            else
                lo = mid + 1;
        }
        a = lo;
        lo = a, hi = b;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (below(v(mid)))
                lo = mid + 1;
            else
                hi = mid;
        }
        b = lo - 1;
        if (a > b)
            return -1;
        return smallest(a, b);
    }
};

double parallel(uint32_t a, uint32_t b)
{
    return 1.0 / (1.0 / a + 1.0 / b);
}

QString kOhm(double ohms)
{
    return QString::asprintf("%4.3f kΩ", ohms / 1000.0);
}

} // namespace

Lines calculate(int mode, const std::vector<uint32_t> &values, double targetKOhm, double percent, double u1, double u2)
{
    const std::vector<uint32_t> e = table(values);
    const int n = int(e.size()) - 1; // positions 0 .. n-1 take part; the closing 0 does not
    Lines out;
    const auto unreachable = [] {
        Lines l;
        l[0] = QStringLiteral("Nicht erreichbar mit diesen Eingaben!");
        return l;
    };
    if (mode == 0 || mode == 1) {
        const double t = targetKOhm * 1000.0;
        const double low = t - percent * t / 100.0, high = t + percent * t / 100.0;
        const auto errorOf = [t](double r) {
            const double err = 100.0 * r / t - 100.0;
            return std::fabs(err) < 0.01 ? 0.0 : err;
        };
        if (mode == 0) {
            std::vector<double> inv(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                inv[size_t(i)] = 1.0 / e[size_t(i)];
            for (int i1 = 0; i1 < n; ++i1)
                for (int i2 = 0; i2 < n; ++i2)
                    for (int i3 = 0; i3 < n; ++i3) {
                        const double r = 1.0 / (inv[size_t(i1)] + inv[size_t(i2)] + inv[size_t(i3)]);
                        if (!(low < r && r < high))
                            continue;
                        const auto res = [&](const char *name, int i) {
                            return i == 0 ? QStringLiteral("%1: nu").arg(QLatin1String(name))
                                          : QStringLiteral("%1: %2").arg(QLatin1String(name), kOhm(e[size_t(i)]));
                        };
                        out[0] = QString::asprintf("Wert: %4.3f kΩ - Fehler: %2.2f %%", r / 1000.0, errorOf(r));
                        out[1] = res("R1", i1);
                        out[2] = res("R2", i2);
                        out[3] = res("R3", i3);
                        return out;
                    }
            return unreachable();
        }
        Pairs pairs;
        pairs.n = n;
        pairs.value.resize(size_t(n * n));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                pairs.value[size_t(i * n + j)] = parallel(e[size_t(i)], e[size_t(j)]);
        pairs.index(std::vector<bool>(size_t(n * n), true));
        for (int outer = 0; outer < n * n; ++outer) {
            const double p = pairs.value[size_t(outer)];
            const int inner = pairs.first([&](double x) { return low < p + x; }, [&](double x) { return p + x < high; });
            if (inner < 0)
                continue;
            const double r = p + pairs.value[size_t(inner)];
            const auto pairLine = [&](const char *name, int idx) {
                const int i = idx / n, j = idx % n;
                const double second = j == 0 ? -1.0 : e[size_t(j)] / 1000.0;
                return i == 0 ? QString::asprintf("bei %s: nu - %4.3f kΩ", name, second)
                              : QString::asprintf("bei %s: %4.3f kΩ - %4.3f kΩ", name, e[size_t(i)] / 1000.0, second);
            };
            out[0] = QString::asprintf("Wert: %4.3f kΩ - Fehler: %2.2f %%", r / 1000.0, errorOf(r));
            out[1] = pairLine("R1/2", outer);
            out[2] = pairLine("R3/4", inner);
            return out;
        }
        return unreachable();
    }
    // Divider: the upper pair over the lower pair; a pair of two open positions has no resistor and is
    // never taken, and one open position leaves the other resistor alone.
    const double q = u1 / u2;
    const double low = q - percent * q / 100.0, high = q + percent * q / 100.0;
    Pairs pairs;
    pairs.n = n;
    pairs.value.resize(size_t(n * n));
    std::vector<bool> usable(size_t(n * n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const size_t p = size_t(i * n + j);
            usable[p] = i > 0 || j > 0;
            pairs.value[p] = i > 0 && j > 0 ? parallel(e[size_t(i)], e[size_t(j)]) : e[size_t(i > 0 ? i : j)];
        }
    pairs.index(usable);
    for (int outer = 0; outer < n * n; ++outer) {
        if (!usable[size_t(outer)])
            continue;
        const double hig = pairs.value[size_t(outer)];
        // The ratio falls as the lower pair grows.
        const int inner = pairs.first([&](double x) { return (hig + x) / x < high; },
                                      [&](double x) { return low < (hig + x) / x; });
        if (inner < 0)
            continue;
        const double lowr = pairs.value[size_t(inner)];
        const double ratio = (hig + lowr) / lowr;
        const auto pairLine = [&](const char *name, int idx) {
            const int i = idx / n, j = idx % n;
            const double second = j == 0 ? -0.001 : e[size_t(j)] / 1000.0;
            return i == 0 ? QString::asprintf("bei %s: nu - %4.3f kΩ", name, second)
                          : QString::asprintf("bei %s: %4.3f kΩ - %4.3f kΩ", name, e[size_t(i)] / 1000.0, second);
        };
        out[0] = QString::asprintf("Verhältnis : %3.2f bei rhig: %4.3f kΩ - rlow: %4.3f kΩ", ratio, hig / 1000.0,
                                   lowr / 1000.0);
        out[1] = pairLine("Rhig1/2", outer);
        out[2] = pairLine("Rlow1/2", inner);
        out[3] = QString::asprintf("Fehler: %2.2f %% - Strom: %3.2f uA", 100.0 - 100.0 * q / ratio,
                                   u1 / (hig + lowr) * 1000000.0);
        return out;
    }
    return unreachable();
}

} // namespace resistors

divider::divider()
{
    setObjectName(QStringLiteral("divider"));
    setWindowTitle(QStringLiteral("Spannungsteiler"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    fname = new QLineEdit(this);
    form->addRow(QStringLiteral("Wertedatei:"), fname);
    auto *modes = new QWidget(this);
    auto *column = new QVBoxLayout(modes);
    column->setContentsMargins(0, 0, 0, 0);
    mode = new QButtonGroup(this);
    const char *titles[] = {"3 Widerstände parallel", "2 Paare in Reihe", "Spannungsteiler"};
    for (int i = 0; i < 3; ++i) {
        auto *b = new QRadioButton(QString::fromUtf8(titles[i]), modes);
        column->addWidget(b);
        mode->addButton(b, i);
    }
    form->addRow(QStringLiteral("Modus:"), modes);
    sollwertl = new QLabel(QStringLiteral("Sollwert (kΩ):"), this);
    sollwert = new QLineEdit(this);
    form->addRow(sollwertl, sollwert);
    sollwl = new QLabel(this);
    sollproz = new QLineEdit(this);
    form->addRow(QStringLiteral("Toleranz (%):"), sollproz);
    inputvl = new QLabel(QStringLiteral("Eingangsspannung:"), this);
    inputv = new QLineEdit(this);
    form->addRow(inputvl, inputv);
    outputvl = new QLabel(QStringLiteral("Ausgangsspannung:"), this);
    outputv = new QLineEdit(this);
    form->addRow(outputvl, outputv);
    for (QLabel *&l : fr) {
        l = new QLabel(this);
        layout->addWidget(l);
    }
    auto *buttons = new QHBoxLayout;
    auto *recalc = new QPushButton(QStringLiteral("Berechnen"), this);
    auto *exit = new QPushButton(QStringLiteral("Beenden"), this);
    recalc->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(exit);
    buttons->addWidget(recalc);
    layout->addLayout(buttons);
    connect(recalc, &QPushButton::clicked, this, &divider::RecalcButton);
    connect(exit, &QPushButton::clicked, this, &divider::ExitButton);
    connect(mode, &QButtonGroup::idClicked, this, &divider::setmode);
}

void divider::awakeFromNib()
{
    fname->setText(QStringLiteral("widwert1.txt"));
    sollwert->setText(QStringLiteral("200"));
    sollproz->setText(QStringLiteral("1"));
    inputv->setText(QStringLiteral("2,5"));
    outputv->setText(QStringLiteral("1,5"));
    if (QAbstractButton *b = mode->button(xmode))
        b->setChecked(true);
    setxmode();
    for (QLabel *l : fr)
        l->hide();
}

void divider::setmode(int row)
{
    xmode = int16_t(row);
    setxmode();
}

void divider::setxmode()
{
    const bool divide = xmode == 2;
    for (QWidget *w : {static_cast<QWidget *>(inputv), static_cast<QWidget *>(inputvl), static_cast<QWidget *>(outputv),
                       static_cast<QWidget *>(outputvl)})
        w->setVisible(divide);
    sollwertl->setVisible(!divide);
    sollwert->setVisible(!divide);
}

void divider::RecalcButton()
{
    const auto values = resistors::readValues(programfolder::file(fname->text()));
    if (!values)
        return;
    const resistors::Lines lines = resistors::calculate(
        xmode, *values, resistors::fieldValue(sollwert->text()), resistors::fieldValue(sollproz->text()),
        resistors::fieldValue(inputv->text()), resistors::fieldValue(outputv->text()));
    for (size_t i = 0; i < fr.size(); ++i) {
        fr[i]->setText(lines[i]);
        fr[i]->setVisible(!lines[i].isEmpty());
    }
}

void divider::ExitButton()
{
    modal::end(*this);
}

void run_divider()
{
    // One calculator: a second choice of the item brings the open one forward.
    static QPointer<divider> open;
    if (open && open->isVisible()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto *d = new divider;
    d->setAttribute(Qt::WA_DeleteOnClose);
    // What is typed and clicked into the calculator is its own, never a running script's key.
    d->setProperty(platform::OWN_INPUT_PROPERTY, true);
    d->awakeFromNib();
    open = d;
    modal::showModeless(*d);
}
