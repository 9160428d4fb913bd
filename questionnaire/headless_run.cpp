#include "questionnaire/headless_run.h"

#include "questionnaire/page_text.h"

namespace qdf {

void ScriptedPages::show(const QString &line)
{
    QString shown = line;
    shown.replace(u'\r', QStringLiteral("\\r"));
    transcript << shown;
    if (onShow)
        onShow(shown);
}

void ScriptedPages::openWindow(const DeviceWindow &w)
{
    window = w;
    windowOpen = true;
    back = false;
    show(QStringLiteral("WINDOW %1 %2x%3%4").arg(w.title).arg(w.width).arg(w.height).arg(w.centred ? " centred" : ""));
}

void ScriptedPages::closeWindow()
{
    windowOpen = false;
    show(QStringLiteral("CLOSE"));
}

void ScriptedPages::setPopup(const ChoicePage &page)
{
    or_result = 0;
    multiselect = 0;
    segindex = 0;
    choiceCount = page.count;
    if (page.preselection >= 0 && page.preselection < page.count) {
        segindex = page.preselection;
        multiselect = uint16_t(1u << page.preselection);
    }
    QStringList answers;
    for (int i = 0; i < page.count && i < QDF_MAXANSWERS; ++i)
        answers << usertext_array.value(page.command->STORE.ANSWER[i]);
    const char *kind = page.most > 1 ? "ASKM" : (page.step == 2 ? "ASKS" : "ASK1");
    show(QStringLiteral("%1 %2 [%3]").arg(QLatin1String(kind), page.header, answers.join(u'|')));
}

QString ScriptedPages::setASKView(int kind, const QString &header, const QString &scale, const QString &, const QString &,
                                  int16_t time)
{
    if (kind == -2)
        return typed;
    // Pages built here show their data fields filled in.
    const QString shown = str_insert_data_utf(header);
    segindex = 0;
    or_result = 0;
    lastKind = kind;
    if (kind != 0 && kind != -1)
        segindex = (mopt & 0x80) ? std::max<int>(0, int8_t(params.praesel)) : kind / 2;
    switch (kind) {
    case 0:
        if (header != QLatin1String(" "))
            show(QStringLiteral("MESSAGE %1 (%2 s)").arg(shown).arg(time));
        break;
    case -1:
        typed.clear();
        show(QStringLiteral("INPUT %1").arg(shown));
        break;
    case 98:
        show(QStringLiteral("USER %1").arg(shown));
        break;
    default:
        show(QStringLiteral("SCALE%1 %2%3").arg(kind == 99 ? QStringLiteral(" slider") : QString(), shown,
                                                 scale.isEmpty() ? QString() : QStringLiteral(" [") + scale + u']'));
        break;
    }
    return QString();
}

void ScriptedPages::setTimeSelect(int16_t header, int16_t kind)
{
    or_result = 0;
    if (pickerUp) {
        selected_mins = pickerValue;
        pickerUp = false;
        return;
    }
    pickerUp = true;
    pickerValue = 0;
    show(QStringLiteral("TIMS%1 %2").arg(kind).arg(usertext_array.value(header)));
}

void ScriptedHost::startPageTimer(double seconds, std::function<void()> fire)
{
    pending = std::move(fire);
    pendingSeconds = seconds;
    due = clock.addMSecs(qint64(seconds * 1000));
}

void ScriptedHost::advance(double seconds)
{
    const QDateTime target = clock.addMSecs(qint64(seconds * 1000));
    while (pending && due <= target) {
        clock = due;
        auto fire = std::move(pending);
        pending = nullptr;
        fire();
    }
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

namespace {

// Applies an answer line to the page that waits; an error text when it does not fit the page.
QString applyAnswer(QDFExecute &runner, ScriptedPages &pages, QString line)
{
    const int16_t kind = runner.waitingPage();
    if ((kind == ASK1 || kind == ASKS || kind == ASKM || kind == ASK2 || kind == ASK3 || kind == ASKA) &&
        line.endsWith(u'+')) {
        line.chop(1);
        or_result |= 0x80;
    }
    switch (kind) {
    case ASK1:
    case ASKS:
    case ASKM: {
        multiselect = 0;
        const QStringList items = line.split(u',', Qt::SkipEmptyParts);
        if (items.isEmpty() || (kind != ASKM && items.size() != 1))
            return QStringLiteral("a choice page needs %1").arg(kind == ASKM ? "answer numbers" : "one answer number");
        for (const QString &item : items) {
            bool ok = false;
            const int n = item.trimmed().toInt(&ok);
            if (!ok || n < 1 || n > pages.choiceCount || n > QDF_MAXANSWERS)
                return QStringLiteral("no answer %1 on this page").arg(item.trimmed());
            segindex = n - 1;
            multiselect |= uint16_t(1u << (n - 1));
        }
        return QString();
    }
    case ASK2:
    case ASK3:
    case ASKA: {
        if (line.trimmed().isEmpty())
            return QString();
        bool ok = false;
        const int n = line.trimmed().toInt(&ok);
        if (!ok || n < 0 || n > 100)
            return QStringLiteral("no scale value %1").arg(line);
        segindex = n;
        return QString();
    }
    case ASKU: {
        const QStringList f = line.split(u',');
        if (!f.value(0).isEmpty())
            runner.user_id_str = f.value(0);
        const QString g = f.value(1).trimmed();
        user_gender_val = g.isEmpty() ? int16_t(3) : int16_t(g.toInt());
        user_age_val = int16_t(f.value(2).trimmed().toInt());
        return QString();
    }
    case INPUT:
        pages.typed = line;
        return QString();
    case TIMS: {
        bool ok = false;
        int v = 0;
        if (line.contains(u':')) {
            const QTime t = QTime::fromString(line.trimmed(), QStringLiteral("H:mm"));
            ok = t.isValid();
            v = t.hour() * 60 + t.minute();
        } else {
            v = line.trimmed().toInt(&ok);
        }
        if (!ok || v < 0 || v > 0xFFFF)
            return QStringLiteral("no time or number %1").arg(line);
        pages.pickerValue = uint16_t(v);
        return QString();
    }
    default:
        return QString();
    }
}

} // namespace

HeadlessResult run_with_answers(QDFExecute &runner, ScriptedPages &pages, ScriptedHost &host, const QString &path,
                                const QStringList &answers)
{
    HeadlessResult result;
    runner.runqdf(path);
    int lineNo = 0;
    for (const QString &line : answers) {
        ++lineNo;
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
        const QString error = applyAnswer(runner, pages, line);
        if (!error.isEmpty()) {
            result.error = QStringLiteral("answers line %1: %2").arg(lineNo).arg(error);
            result.status = 2;
            return result;
        }
        runner.go_ok();
    }
    if (runner.running()) {
        result.error = QStringLiteral("the answers ended while a page waits");
        result.status = 2;
    }
    return result;
}

} // namespace qdf
