// The port and definition chooser (sbox) of the SBOX statement: a serial port, a baud rate and a DEF
// file in one modal window; the choices come back in script variables (1-based numbers, 0 = no choice).
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>

class QComboBox;
class QLabel;

class sbox : public QDialog {
    Q_OBJECT
public:
    // Return and Escape act as the buttons do.
    void accept() override { OKButton(); }
    void reject() override { CancelButton(); }
    sbox();
    void awakeFromNib();
    void OKButton();
    void CancelButton();

    // The port names of the port layer, and the folder whose ".def" entries the file list offers.
    QStringList serialitems;
    QString deffolder;

    QLabel *sp_label = nullptr, *br_label = nullptr, *df_label = nullptr;
    QComboBox *sp_popup = nullptr, *br_popup = nullptr, *df_popup = nullptr;
    QString wlabel;
    int32_t sp_bnum = 0, sp_sbnum = 0, br_bnum = 0, df_bnum = 0, df_sbnum = 0;
    int16_t xp = 0, yp = 0;

    // The DEF files of deffolder in numeric order.
    QStringList defFiles() const;
    // A port name as a script gets it: without the device prefix of the port list.
    static QString portName(const QString &item);
};
