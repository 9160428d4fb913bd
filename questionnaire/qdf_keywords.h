// The questionnaire language's keywords: one row per keyword, in the order in which the compiler tests
// them (a longer keyword always before a shorter one that it begins with), with the command code it
// compiles into, the form of its arguments and the checks the compiler makes. The editor's colouring may
// use `qdf_keyword_names()`, the same words in the same order.
#pragma once

#include "questionnaire/qdf_config.h"

#include <QStringList>

#include <array>
#include <cstdint>

namespace qdf {

// The argument forms; the compiler has one handler per form.
enum class QdfForm : uint8_t {
    Choice,        // T N T1 .. TN
    ChoiceLinks,   // T N T1 :L1 .. TN :LN
    ChoiceMax,     // T N M T1 .. TN
    Text,          // T
    HexVar,        // h
    HexLabel,      // h :L
    HexText,       // h T
    HexNumber,     // h n
    HexNumberLabel, // h N :L
    Number,        // n
    NumberLabel,   // N :L
    TimeLabel,     // hh:mm :L
    Label,         // :L
    TextNumber,    // T N (N between the texts' parts)
    TextNumberText, // T N T2
    ThreeTexts,    // T1 T2 T3
    Sum,           // T T2 N1 N2 N3
    Norm,          // T T2 N
    Hist,          // T N1 N2 N3
    Test,          // T K ...
    Timer,         // N1 N2
    File,          // a file name
    NoArgs,
    TstvChar,      // c
    // Directives: no record.
    AlarmTimes, Event, Gop, NormTable, RandomLabels, Help, San, Sleep, YearOffset,
};

// Checks of a row, and the fields a row sets to 0.
constexpr uint8_t CHK_HLABEL = 0x01; // the header text must carry a valid, unique header label
constexpr uint8_t ZERO_NUM = 0x02;   // NUM = 0
constexpr uint8_t ZERO_MAX = 0x04;   // MAX = 0
constexpr uint8_t SETS_TIMER = 0x08; // the first such line of a compilation sets the repeating timer
// The answer record carries the number of the header text (and of a choice's answer texts) in one byte,
// so the compiler refuses such a line whose texts are numbered past 255.
constexpr uint8_t IN_RECORD = 0x10;

constexpr uint16_t NO_RECORD = 0xFFFF; // the code of a directive

struct QdfKeyword {
    const char *word;
    uint16_t code;
    QdfForm form;
    uint8_t flags;
    uint8_t parts; // the number of quote-separated parts the line must have; 0 no check
};

using F = QdfForm;
inline constexpr std::array<QdfKeyword, 73> qdf_keyword_table{{
    {"ASK1", ASK1, F::Choice, CHK_HLABEL | IN_RECORD, 0},
    {"ASKS", ASKS, F::ChoiceLinks, CHK_HLABEL | IN_RECORD, 0},
    {"ASK2", ASK2, F::Text, CHK_HLABEL | ZERO_NUM | ZERO_MAX | IN_RECORD, 3},
    {"ASKA", ASKA, F::Text, CHK_HLABEL | ZERO_NUM | ZERO_MAX | IN_RECORD, 3},
    {"ASKU", ASKU, F::Text, CHK_HLABEL | ZERO_NUM | ZERO_MAX | IN_RECORD, 3},
    {"ASKM", ASKM, F::ChoiceMax, CHK_HLABEL | IN_RECORD, 0},
    {"ADDRV", ADDRV, F::HexVar, 0, 0},
    {"ATIME", NO_RECORD, F::AlarmTimes, 0, 0},
    {"BEEP", LBEEP, F::Number, 0, 0},
    {"BFSIZ", BFSIZ, F::Number, 0, 0},
    {"DSZV", DSZV, F::HexLabel, 0, 0},
    {"ENDTXT", ENDTXT, F::Text, 0, 0},
    {"END", END, F::NoArgs, 0, 0},
    {"EVENT", NO_RECORD, F::Event, 0, 0},
    {"FILE", USE, F::File, 0, 0},
    {"FSIZ", FSIZ, F::Number, 0, 0},
    {"FTO", FTOUT, F::NoArgs, 0, 0},
    {"GOP", NO_RECORD, F::Gop, 0, 0},
    {"GOV", GOV, F::HexText, CHK_HLABEL | IN_RECORD, 3},
    {"GTS", GTS, F::Text, CHK_HLABEL | IN_RECORD, 3},
    {"GPS", TIMS, F::Text, CHK_HLABEL | IN_RECORD, 3},
    {"INPUT", INPUT, F::TextNumber, CHK_HLABEL | IN_RECORD, 3},
    {"INCV", INCV, F::HexVar, 0, 0},
    {"IFSIZ", IFSIZ, F::Number, 0, 0},
    {"NORM", NORM, F::Norm, CHK_HLABEL | IN_RECORD, 5},
    {"NTAB", NO_RECORD, F::NormTable, 0, 0},
    {"OPT", OPTION, F::Number, 0, 0},
    {"OEXT", OETXT, F::Text, 0, 3},
    {"OKTXT", OKTXT, F::Text, 0, 3},
    {"PRINT", PRINT, F::Text, ZERO_NUM, 3},
    {"PTOUT", PTOUT, F::Number, 0, 0},
    {"POST", POST, F::Text, ZERO_NUM, 3},
    {"PSEL", PSEL, F::Number, 0, 0},
    {"PA", PA, F::TextNumberText, 0, 0},
    {"RETRY", RETRY, F::Number, 0, 0},
    {"RETRIES", RETRIES, F::Number, 0, 0},
    {"RMRK", RM, F::Number, 0, 0},
    {"RLJ", RLJ, F::Label, 0, 0},
    {"RL", NO_RECORD, F::RandomLabels, 0, 0},
    {"RA", RA, F::Text, ZERO_NUM, 0},
    {"HIST", HIST, F::Hist, 0, 0},
    {"HELP", NO_RECORD, F::Help, 0, 3},
    {"SSIZ", SSIZ, F::Number, 0, 0},
    {"SUM", SUM, F::Sum, CHK_HLABEL | IN_RECORD, 5},
    {"SETV", SETV, F::HexNumber, 0, 0},
    {"SEV", SZVE, F::HexNumberLabel, 0, 0},
    {"SE", SECTION_END, F::NoArgs, 0, 0},
    {"SAN", NO_RECORD, F::San, 0, 0},
    {"SLEEP", NO_RECORD, F::Sleep, 0, 0},
    {"SNZV", SNZV, F::HexLabel, 0, 0},
    {"SZV", SZV, F::HexLabel, 0, 0},
    {"SRE", SRE, F::NumberLabel, 0, 0},
    {"SRN", SRN, F::NumberLabel, 0, 0},
    {"SRL", SRL, F::NumberLabel, 0, 0},
    {"SRH", SRH, F::NumberLabel, 0, 0},
    {"SKIPL", SKIPL, F::TimeLabel, 0, 0},
    {"SKIPH", SKIPH, F::TimeLabel, 0, 0},
    {"SKIPU", SKIPU, F::Label, 0, 0},
    {"SRAN", SRAN, F::NumberLabel, 0, 0},
    {"SRAE", SRAE, F::NumberLabel, 0, 0},
    {"SRA", SRA, F::Label, 0, 0},
    {"SKIP", SKIP, F::Label, 0, 0},
    {"SRTH", SKIPRTH, F::NumberLabel, 0, 0},
    {"SCALE", XSCALE, F::ThreeTexts, 0, 7},
    {"SDIALOG", SDIALOG, F::ThreeTexts, 0, 0},
    {"TIMER", TIMER, F::Timer, 0, 0},
    {"TIME", TIMER, F::Timer, SETS_TIMER, 0},
    {"TIMS", TIMS, F::TextNumber, CHK_HLABEL | IN_RECORD, 0},
    {"TEST", TEST, F::Test, CHK_HLABEL, 0},
    {"TOUT", TOUT, F::Number, 0, 0},
    {"TSTV", TSTV, F::TstvChar, 0, 0},
    {"TP", TP, F::NoArgs, 0, 0},
    // Tested after every letter group.
    {"YO", NO_RECORD, F::YearOffset, 0, 0},
}};

// The row that a (blank-stripped) line begins with, or nullptr: the rows of the line's first letter in
// table order, then "YO".
const QdfKeyword *find_keyword(const QString &line);

// The keywords in test order, as plain words.
QStringList qdf_keyword_names();

} // namespace qdf
