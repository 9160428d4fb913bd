/*
 * Lets the user pick a subject and a recording, or enter a new subject, and hands the choice back
 * in the script's string buffers. Subjects are entries of the folder spath, recordings are entries
 * inside a subject's folder, and their names carry the data as parts joined by "-".
 * run_subject_box sets the members, awakeFromNib and init_data fill the form from them, and
 * OKButton or CancelButton writes the result and ends the modal run. Bit 1 of flag switches the
 * form between entering and selecting.
 */
#include "shell/subjectbox.h"

#include "engine/TCL_structs.h"
#include "platform/Platform.h"
#include "shell/modal.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace subjects {

// Orders names with numbers the way people expect: "a9" comes before "a10". Names that differ only
// in leading zeros, such as "a07" and "a7", count as equal.
bool numericLess(const QString &a, const QString &b)
{
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Digit runs compare by value: leading zeros dropped, then the longer run is the larger.
            qsizetype ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            qsizetype si = i, sj = j;
            // The last digit always stays, so "000" compares as "0" and not as an empty run.
            while (si < ei - 1 && a[si] == u'0')
                ++si;
            while (sj < ej - 1 && b[sj] == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            // With equal lengths, text order is numeric order. Nothing is converted to an integer,
            // so long digit runs cannot overflow.
            const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
            if (c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // At least one name is used up here; the one with less left sorts first, so "a" comes before
    // "a1".
    return a.size() - i < b.size() - j;
}

QStringList listEntries(const QString &folder, const QString &match)
{
    QDir dir(folder);
    // An empty path must be caught by itself, since QDir takes it as the current directory.
    if (folder.isEmpty() || !dir.exists())
        return {};
    QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeIf([&](const QString &n) {
        return n.startsWith(u'.') || (!match.isEmpty() && !n.contains(match, Qt::CaseInsensitive));
    });
    // The stable sort keeps the directory listing's order for names that numericLess holds equal.
    std::stable_sort(names.begin(), names.end(), numericLess);
    return names;
}

// Missing parts read as empty: a name without a fourth part gets an invalid birth date, and any
// third part other than "w" gives gender 0.
Subject parseSubjectName(const QString &name)
{
    const QStringList parts = name.split(u'-');
    Subject s;
    s.nname = parts.value(0);
    s.vname = parts.value(1);
    s.gender = parts.value(2) == QLatin1String("w") ? 1 : 0;
    s.birth = QDate::fromString(parts.value(3), QStringLiteral("ddMMyyyy"));
    return s;
}

// The counterpart of parseSubjectName; day 5 and month 3 are written "0503" because the parser
// expects two digits each. The single arg call fills all places in one pass, so a "%1" inside a
// typed name is left as it is.
QString subjectName(const QString &nname, const QString &vname, int gender, const QDate &birth)
{
    return QStringLiteral("%1-%2-%3-%4")
        .arg(nname, vname, gender == 1 ? QStringLiteral("w") : QStringLiteral("m"),
             QString::asprintf("%02d%02d%04d", birth.day(), birth.month(), birth.year()));
}

// A "-" inside a part would shift all later parts when the name is split again, and listEntries
// leaves out names that begin with a dot.
bool validNamePart(const QString &part)
{
    return !part.isEmpty() && !part.startsWith(u'.') && !part.contains(u'/') && !part.contains(u'\\') &&
           !part.contains(u'-');
}

// The first four parts are the subject's name, the fifth is the identifier; further parts are
// ignored.
std::optional<QString> recordingId(const QString &entry)
{
    const QStringList parts = entry.split(u'-');
    if (parts.size() < 5)
        return std::nullopt;
    return parts[4];
}

// Cuts the identifier by position: count 1 with "123456789012" gives "01 : 12-34-5678  90:12". A
// short or empty identifier leaves its places empty, as mid returns nothing beyond the end.
QString recordingTitle(int count, const QString &sid)
{
    return QStringLiteral("%1 : %2-%3-%4  %5:%6")
        .arg(QString::asprintf("%02d", count), sid.mid(0, 2), sid.mid(2, 2), sid.mid(4, 4), sid.mid(8, 2),
             sid.mid(10, 2));
}

} // namespace subjects

us_sbox::us_sbox()
{
    setObjectName(QStringLiteral("us_sbox"));
    auto *form = new QFormLayout(this);
    sellabel = new QLabel(QStringLiteral("Subject:"), this);
    selector = new QComboBox(this);
    form->addRow(sellabel, selector);
    nname = new QLineEdit(this);
    vname = new QLineEdit(this);
    form->addRow(QStringLiteral("Last name:"), nname);
    form->addRow(QStringLiteral("First name:"), vname);
    auto *segments = new QWidget(this);
    auto *row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    gender = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        auto *b = new QPushButton(i == 0 ? QStringLiteral("male") : QStringLiteral("female"), segments);
        b->setCheckable(true);
        row->addWidget(b);
        // The button ids are the gender values that parseSubjectName returns and subjectName
        // takes, so the order of the buttons matters.
        gender->addButton(b, i);
    }
    form->addRow(QStringLiteral("Gender:"), segments);
    birthdate = new QDateEdit(this);
    birthdate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    birthdate->setCalendarPopup(true);
    form->addRow(QStringLiteral("Birth date:"), birthdate);
    recdatelabel = new QLabel(QStringLiteral("Recording:"), this);
    recdate = new QComboBox(this);
    form->addRow(recdatelabel, recdate);
    auto *buttons = new QDialogButtonBox(this);
    newbut = buttons->addButton(QStringLiteral("New"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    buttons->addButton(QDialogButtonBox::Ok);
    form->addRow(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &us_sbox::OKButton);
    connect(buttons, &QDialogButtonBox::rejected, this, &us_sbox::CancelButton);
    connect(newbut, &QPushButton::clicked, this, &us_sbox::new_client);
    // activated comes from the user's choice alone, not from filling the list in code; init_data
    // therefore calls copy_entry itself for the first subject.
    connect(selector, &QComboBox::activated, this, &us_sbox::Selector);
    connect(recdate, &QComboBox::activated, this, &us_sbox::Selrecdate);
    resize(420, 260);
}

// Needs the members that run_subject_box sets, so it must run after them.
void us_sbox::awakeFromNib()
{
    setWindowTitle(wlabel);
    modal::placeTopLeft(*this, xp, yp);
    // The result buffer also serves as input: its text on opening filters the recordings, and OK
    // or Cancel overwrites it later. Buffer numbers start at 1; one out of range means no filter.
    match = sp_sbnum >= 1 && sp_sbnum <= NUM_SBUFFERS ? sbuffers[sp_sbnum - 1] : QString();
    init_data();
}

// Sets up the form for the mode in flag and can run again when the mode changes. Bit 1 gives
// empty, editable fields; otherwise the fields are locked and show the selected subject, bit 2
// hides the New button and bit 4 locks the recording list.
void us_sbox::init_data()
{
    filling = true;
    if (flag & 1) {
        for (QWidget *w : {static_cast<QWidget *>(sellabel), static_cast<QWidget *>(selector),
                           static_cast<QWidget *>(recdatelabel), static_cast<QWidget *>(recdate)})
            w->hide();
        for (QAbstractButton *b : gender->buttons())
            b->setEnabled(true);
        birthdate->setEnabled(true);
        gender->button(0)->setChecked(true);
        birthdate->setDate(QDate::currentDate());
        vname->clear();
        nname->clear();
        vname->setReadOnly(false);
        nname->setReadOnly(false);
    } else {
        for (QWidget *w : {static_cast<QWidget *>(sellabel), static_cast<QWidget *>(selector),
                           static_cast<QWidget *>(recdatelabel), static_cast<QWidget *>(recdate)})
            w->show();
        newbut->setVisible(!(flag & 2));
        for (QAbstractButton *b : gender->buttons())
            b->setEnabled(false);
        birthdate->setEnabled(false);
        recdate->clear();
        vname->setReadOnly(true);
        nname->setReadOnly(true);
        selector->clear();
        const QStringList subjectsFound = subjects::listEntries(spath);
        selector->addItems(subjectsFound);
        if (!subjectsFound.isEmpty())
            copy_entry(subjectsFound.first());
        if (flag & 4)
            recdate->setEnabled(false);
    }
    filling = false;
}

// Reads the folder anew on each call. The recording list's indexes refer to this order, so
// copy_entry and Setsid must both use it.
QStringList us_sbox::listedRecordings() const
{
    const QString folder = spath + u'/' + curselection;
    if (curselection.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    return subjects::listEntries(folder, match);
}

void us_sbox::copy_entry(const QString &name)
{
    curselection = name;
    // A subject without recordings leaves sid unset, and OKButton then writes an empty identifier.
    sid.reset();
    const subjects::Subject s = subjects::parseSubjectName(name);
    nname->setText(s.nname);
    vname->setText(s.vname);
    gender->button(s.gender)->setChecked(true);
    if (s.birth.isValid())
        birthdate->setDate(s.birth);
    // init_data calls this with filling already set, so the old value is restored; plain false
    // would end its guard too early.
    const bool wasFilling = filling;
    filling = true;
    recdate->clear();
    int count = 0;
    for (const QString &entry : listedRecordings()) {
        // An entry without an identifier (fewer than five parts) is listed without one.
        sid = subjects::recordingId(entry).value_or(QString());
        recdate->addItem(subjects::recordingTitle(++count, *sid));
    }
    filling = wasFilling;
}

void us_sbox::Setsid(int index)
{
    const QStringList entries = listedRecordings();
    // The folder may have changed since the list was filled, so the index is checked against the
    // fresh listing.
    if (index >= 0 && index < entries.size())
        sid = subjects::recordingId(entries[index]).value_or(QString());
}

void us_sbox::Selector(int index)
{
    if (!filling && index >= 0)
        copy_entry(selector->itemText(index));
}

void us_sbox::Selrecdate(int index)
{
    if (!filling)
        Setsid(index);
}

// Bit 1 must be set first, since init_data chooses the form by it.
void us_sbox::new_client()
{
    flag |= 1;
    init_data();
}

// Signals a refused entry by focus or by blinking, and leaves the box open.
void us_sbox::refuse(QWidget *focus, QWidget *blink)
{
    if (focus)
        focus->setFocus();
    if (blink)
        blink->hide();
    platform::current().playSound(QStringLiteral("Frog"));
    if (blink) {
        // The event loop has to turn while the widget is hidden, or the blink would not be
        // painted.
        platform::current().runLoopSlice(0.3);
        blink->show();
    }
}

void us_sbox::OKButton()
{
    const bool newSubject = flag & 1;
    if (newSubject) {
        // Typed names become a folder name: a part that is empty, climbs out of the study folder, hides
        // the folder or holds the part separator is refused like a missing one.
        if (!subjects::validNamePart(vname->text()))
            return refuse(vname);
        if (!subjects::validNamePart(nname->text()))
            return refuse(nname);
        // checkedId is -1 while no button is checked.
        if (gender->checkedId() < 0)
            return refuse(nullptr, gender->buttons().first()->parentWidget());
    }
    const QString name = subjects::subjectName(nname->text(), vname->text(), gender->checkedId() == 1 ? 1 : 0,
                                               birthdate->date());
    // The name buffer is filled in both modes, for a new subject even before its folder is made.
    if (sp_sbnum1 > 0 && sp_sbnum1 <= NUM_SBUFFERS)
        sbuffers[sp_sbnum1 - 1] = name;
    if (newSubject) {
        QDir(spath).mkdir(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Clearing bit 1 before init_data brings back the selection form with the folder read
        // again. The box stays open, and a further OK takes the selection.
        flag &= ~1;
        init_data();
        return;
    }
    // The result is the subject's name with the identifier as fifth part, the form that
    // recordingId splits.
    if (sp_sbnum >= 1 && sp_sbnum <= NUM_SBUFFERS)
        sbuffers[sp_sbnum - 1] = name + u'-' + sid.value_or(QString());
    modal::end(*this);
}

// An empty result buffer tells the script of the cancel; the name buffer keeps what it holds.
void us_sbox::CancelButton()
{
    if (sp_sbnum >= 1 && sp_sbnum <= NUM_SBUFFERS)
        sbuffers[sp_sbnum - 1] = QString();
    modal::end(*this);
}

void run_subject_box(const QString &title, const QString &folder, int x, int y, int32_t resultVar, int32_t nameVar,
                     int32_t flags)
{
    us_sbox box;
    box.wlabel = title;
    box.spath = folder;
    box.xp = int16_t(x);
    box.yp = int16_t(y);
    box.sp_sbnum = resultVar;
    box.sp_sbnum1 = nameVar;
    box.flag = flags;
    box.awakeFromNib();
    modal::run(box);
}
