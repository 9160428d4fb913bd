// The start menu of ready-made scripts, read from startmenu.txt in the program folder.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace startmenu {

constexpr int MAX_ENTRIES = 16;
inline const QString FILE_NAME = QStringLiteral("startmenu.txt");

struct Entry {
    QString title;
    QString path; // relative to the program folder
    bool operator==(const Entry &) const = default;
};

// The entries of startmenu.txt: one "title@path" per line, text after a second "@" ignored. Lines
// without "@" (an empty last line included) are skipped, a CR before the line feed is dropped (a file
// written on another station still runs), and at most MAX_ENTRIES are taken. Nothing when the bytes
// are not valid UTF-8.
std::optional<QList<Entry>> parse(const QByteArray &bytes);

// The entries used when startmenu.txt cannot be read.
QList<Entry> fixedEntries();

} // namespace startmenu
