/*
 * Plays a questionnaire from a list of answer lines. The runner draws through ScriptedPages, which
 * builds the page model and notes what it shows; run_with_answers then turns the next line into
 * taps on that same page and presses OK, which lets the runner go on. Time is simulated:
 * ScriptedHost keeps a clock and one pending timer, moved by WAIT and TIMEOUT lines and by the
 * runner's message loop. The first line that fails ends the loop with status 2.
 */
#include "questionnaire/headless_run.h"

#include "questionnaire/page_text.h"

#include <optional>

namespace qdf {

void ScriptedPages::show(const QString &line)
{
    // A carriage return inside a text is spelled out, and onShow gets the same escaped text as the
    // transcript.
    QString shown = line;
    shown.replace(u'\r', QStringLiteral("\\r"));
    transcript << shown;
    if (onShow)
        onShow(shown);
}

void ScriptedPages::openWindow(const DeviceWindow &w)
{
    window = w;
    // A new run starts on a fresh page: nothing of a run that stopped half-way (a picker up) is left.
    page = Page{};
    // The device goes in before clear, which works out the OK, BACK and switch frames from its
    // size.
    page.device = w;
    page.clear();
    windowOpen = true;
    back = false;
    show(QStringLiteral("WINDOW %1 %2x%3%4").arg(w.title).arg(w.width).arg(w.height).arg(w.centred ? " centred" : ""));
    if (onWindow)
        onWindow(w);
}

void ScriptedPages::closeWindow()
{
    page.clear();
    windowOpen = false;
    show(QStringLiteral("CLOSE"));
}

void ScriptedPages::built()
{
    if (onPage)
        onPage(page);
}

void ScriptedPages::setPopup(const ChoicePage &choice)
{
    page.buildChoice(choice);
    QStringList answers;
    // The answers come from the text table and not from the button titles, so they carry no marks
    // of a preselection.
    for (int i = 0; i < choice.count && i < QDF_MAXANSWERS; ++i)
        answers << usertext_array.value(choice.command->STORE.ANSWER[i]);
    const char *kind = choice.most > 1 ? "ASKM" : (choice.step == 2 ? "ASKS" : "ASK1");
    // A single arg call fills the three places in one pass, so a percent sign with a digit inside
    // a header or answer stays as it is.
    show(QStringLiteral("%1 %2 [%3]").arg(QLatin1String(kind), choice.header, answers.join(u'|')));
    built();
}

QString ScriptedPages::setASKView(int kind, const QString &header, const QString &scale, const QString &left,
                                  const QString &right, int16_t time)
{
    // Kind -2 builds nothing: it hands back the text typed on the page that is still up.
    if (kind == -2)
        return page.typed;
    page.buildAsk(kind, header, scale, left, right);
    switch (kind) {
    case 0:
        // A header of one blank still builds its message page but leaves no transcript line.
        if (header != QLatin1String(" "))
            show(QStringLiteral("MESSAGE %1 (%2 s)").arg(str_insert_data_utf(header)).arg(time));
        break;
    case -1:
        show(QStringLiteral("INPUT %1").arg(str_insert_data_utf(header)));
        break;
    case 98:
        show(QStringLiteral("USER %1").arg(str_insert_data_utf(header)));
        break;
    default:
        show(QStringLiteral("SCALE%1 %2%3").arg(kind == 99 ? QStringLiteral(" slider") : QString(), str_insert_data_utf(header),
                                                 scale.isEmpty() ? QString() : QStringLiteral(" [") + scale + u']'));
        break;
    }
    built();
    return QString();
}

void ScriptedPages::setTimeSelect(int16_t header, int16_t kind)
{
    // The second call takes the picker down and stores its value, so there is no new page to note.
    if (page.pickerUp) {
        page.timeSelect(QString(), kind);
        return;
    }
    page.timeSelect(usertext_array.value(header), kind);
    show(QStringLiteral("TIMS%1 %2").arg(kind).arg(usertext_array.value(header)));
    built();
}

namespace {

// The digits of a picker line: "hh:mm" or a number of at most four digits.
bool pickerDigits(const QString &line, std::array<int, 4> &digits)
{
    const QString t = line.trimmed();
    bool ok = false;
    if (t.contains(u':')) {
        const QStringList hm = t.split(u':');
        // Minutes need both digits: "7:05" gives 0, 7, 0, 5 and "7:5" is refused. Values up to 99
        // pass here; the picker's own digit limits turn down "22:75".
        if (hm.size() != 2 || hm[0].isEmpty() || hm[1].size() != 2)
            return false;
        bool okh = false, okm = false;
        const int h = hm[0].toInt(&okh), m = hm[1].toInt(&okm);
        if (!okh || !okm || h < 0 || h > 99 || m < 0 || m > 99)
            return false;
        digits = {h / 10, h % 10, m / 10, m % 10};
        return true;
    }
    const int v = t.toInt(&ok);
    if (!ok || v < 0 || v > 9999)
        return false;
    // 135 gives 0, 1, 3, 5, which a time picker shows as 01:35.
    digits = {v / 1000, v / 100 % 10, v / 10 % 10, v % 10};
    return true;
}

} // namespace

QString ScriptedPages::answer(int16_t waiting, const QString &given)
{
    QString line = given;
    if (line.isEmpty())
        return QString();
    const bool choice = waiting == ASK1 || waiting == ASKS || waiting == ASKM;
    const bool scale = waiting == ASK2 || waiting == ASK3 || waiting == ASKA;
    if ((choice || scale) && line.endsWith(u'+')) {
        // The plus comes off before the number is read: "3+" taps the switch and then 3, while "+"
        // alone taps the switch and keeps the preselection.
        line.chop(1);
        if (!page.tapSwitch(true))
            return QStringLiteral("no marker switch on this page");
        if (line.trimmed().isEmpty())
            return QString();
    }
    if (choice) {
        // Taps are made in order and become 0-based: "1,3" taps 0 and 2. Those made before a
        // refused item stay on the page.
        for (const QString &item : line.split(u',')) {
            bool ok = false;
            const int n = item.trimmed().toInt(&ok);
            if (!ok || !page.tapAnswer(n - 1))
                return QStringLiteral("no answer %1 on this page").arg(item.trimmed());
        }
        return QString();
    }
    if (scale) {
        bool ok = false;
        const int n = line.trimmed().toInt(&ok);
        // A slider waits under the same command codes as a segment scale, so the page's kind
        // decides how the number is read.
        if (page.kind == PageKind::Slider)
            return ok && page.moveSlider(n) ? QString() : QStringLiteral("no slider position %1").arg(line);
        if (page.segments.isEmpty())
            return QStringLiteral("no segments on this page");
        return ok && page.tapSegment(n) ? QString() : QStringLiteral("no segment %1 on this page").arg(line);
    }
    switch (waiting) {
    case ASKU: {
        // Missing fields read as empty, so "7" alone sets the id and leaves gender and age.
        const QStringList f = line.split(u',');
        // "" erases a field; an empty one is left as it stands.
        const auto typed = [](const QString &field) -> std::optional<QString> {
            if (field == QLatin1String("\"\""))
                return QString();
            return field.isEmpty() ? std::nullopt : std::optional<QString>(field);
        };
        if (const auto id = typed(f.value(0)))
            page.typeUserId(*id);
        const QString g = f.value(1).trimmed();
        if (!g.isEmpty()) {
            bool ok = false;
            if (!page.tapGender(g.toInt(&ok)) || !ok)
                return QStringLiteral("no gender %1 (0 female, 1 male)").arg(g);
        }
        if (const auto age = typed(f.value(2).trimmed()))
            page.typeAge(*age);
        return QString();
    }
    case INPUT:
        page.typeText(line);
        return QString();
    case TIMS: {
        if (!page.pickerShown)
            return QStringLiteral("no picker on this page");
        std::array<int, 4> digits{};
        if (!pickerDigits(line, digits) || !page.setPicker(digits))
            return QStringLiteral("the picker cannot show %1").arg(line);
        return QString();
    }
    default:
        return QString();
    }
}

void ScriptedHost::startPageTimer(double seconds, std::function<void()> fire)
{
    // A new timer replaces the one before, and its due time counts from the simulated clock.
    pending = std::move(fire);
    pendingSeconds = seconds;
    due = clock.addMSecs(qint64(seconds * 1000));
}

void ScriptedHost::advance(double seconds)
{
    // A fired timer may start another that also falls due. Advancing 10 seconds over a 4 second
    // timer that restarts itself fires at 4 and at 8, and the clock ends at 10.
    const QDateTime target = clock.addMSecs(qint64(seconds * 1000));
    while (pending && due <= target) {
        clock = due;
        // The callback is moved out and the slot emptied first, so that a timer started inside it
        // is kept.
        auto fire = std::move(pending);
        pending = nullptr;
        fire();
    }
    // A callback may have run the message loop past the target; the clock is then not turned back.
    if (clock < target)
        clock = target;
}

bool ScriptedHost::expire()
{
    if (!pending)
        return false;
    clock = due;
    auto fire = std::move(pending);
    pending = nullptr;
    fire();
    return true;
}

HeadlessResult run_with_answers(QDFExecute &runner, ScriptedPages &pages, ScriptedHost &host, const QString &path,
                                const QStringList &answers)
{
    HeadlessResult result;
    runner.runqdf(path);
    int lineNo = 0;
    for (const QString &line : answers) {
        ++lineNo;
        // Lines left over after the run has ended are ignored, and the status stays 0.
        if (!runner.running())
            break;
        if (line.startsWith(QLatin1String("WAIT "))) {
            bool ok = false;
            const double s = line.mid(5).trimmed().toDouble(&ok);
            if (!ok || s < 0) {
                result.error = QStringLiteral("answers line %1: WAIT needs seconds").arg(lineNo);
                result.status = 2;
                return result;
            }
            host.advance(s);
            continue;
        }
        if (line == QLatin1String("BACK")) {
            runner.go_back();
            continue;
        }
        if (line == QLatin1String("TIMEOUT")) {
            if (!host.expire()) {
                result.error = QStringLiteral("answers line %1: no page time is running").arg(lineNo);
                result.status = 2;
                return result;
            }
            continue;
        }
        QString error = pages.answer(runner.waitingPage(), line);
        // OK is looked at after the answer is applied, since a tap can bring it up.
        if (error.isEmpty() && !pages.page.ok)
            error = QStringLiteral("OK is hidden");
        if (!error.isEmpty()) {
            result.error = QStringLiteral("answers line %1: %2").arg(lineNo).arg(error);
            result.status = 2;
            return result;
        }
        if (!runner.go_ok()) {
            result.error = QStringLiteral("answers line %1: %2").arg(lineNo).arg(runner.okRefusal());
            result.status = 2;
            return result;
        }
    }
    if (runner.running()) {
        result.error = QStringLiteral("the answers ended while a page waits");
        result.status = 2;
    }
    return result;
}

} // namespace qdf
