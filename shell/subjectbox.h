// The subject selection box (us_sbox): one folder per subject under a study folder, one entry per
// recording inside it. The experimenter picks a subject and a recording, or enters a new subject whose
// folder the box creates. The name rules are plain functions beside the dialog.
#pragma once

#include <QDate>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace subjects {

// Name order with digit runs compared by value ("subject2" before "subject10").
bool numericLess(const QString &a, const QString &b);
// The entries of a folder sorted by name with digit runs compared by value, names beginning with "."
// left out; with match, only names that contain it in any letter case.
QStringList listEntries(const QString &folder, const QString &match = QString());

// A subject folder name: last name, first name, gender letter ("w" the second choice, "m" otherwise)
// and birth date (ddmmyyyy), joined by "-". Parts a name lacks stay empty; a date that cannot be read
// is invalid.
struct Subject {
    QString nname, vname;
    int gender = 0;
    QDate birth;
};
Subject parseSubjectName(const QString &name);
QString subjectName(const QString &nname, const QString &vname, int gender, const QDate &birth);

// A typed name part can make a folder name: no "/", "\", "-" (the parts are read by position), not
// empty, not beginning with "." (hidden, or ".." climbing out of the study folder).
bool validNamePart(const QString &part);

// The recording identifier of an entry: its fifth "-"-separated part; nothing with fewer parts.
std::optional<QString> recordingId(const QString &entry);
// The list title of the count-th recording: "%02d : dd-mm-yyyy  hh:mm" from the identifier's first twelve
// characters (missing characters stay empty).
QString recordingTitle(int count, const QString &sid);

} // namespace subjects

class us_sbox : public QDialog {
    Q_OBJECT
public:
    // Return and Escape act as the buttons do.
    void accept() override { OKButton(); }
    void reject() override { CancelButton(); }
    us_sbox();
    void awakeFromNib();
    void init_data();
    void copy_entry(const QString &name);
    void Setsid(int index);
    void Selector(int index);
    void Selrecdate(int index);
    void new_client();
    void OKButton();
    void CancelButton();

    // Inputs.
    QString wlabel;
    QString spath;
    int16_t xp = 0, yp = 0;
    int32_t sp_sbnum = 1;  // string variable of the filter text and the result (1 to 100)
    int32_t sp_sbnum1 = 0; // string variable of the subject name, 0 none
    int32_t flag = 0;      // 1 new-subject mode, 2 no New button, 4 recording list disabled

    QString match;
    QString curselection;
    std::optional<QString> sid;

    QLabel *sellabel = nullptr;
    QComboBox *selector = nullptr;
    QLineEdit *vname = nullptr, *nname = nullptr;
    QButtonGroup *gender = nullptr;
    QDateEdit *birthdate = nullptr;
    QLabel *recdatelabel = nullptr;
    QComboBox *recdate = nullptr;
    QPushButton *newbut = nullptr;

private:
    // The sound and a short blink of a control for a missing or unusable input.
    void refuse(QWidget *focus, QWidget *blink = nullptr);
    QStringList listedRecordings() const;
    bool filling = false; // lists are being filled: their change signals are not choices
};

// The USBOX statement's dialog: title, study folder (already a path), top-left corner, the result and
// name variables and the option bits.
void run_subject_box(const QString &title, const QString &folder, int x, int y, int32_t resultVar, int32_t nameVar,
                     int32_t flags);
