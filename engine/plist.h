// XML property lists holding one array of texts: the form of the preferences file.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace plist {

// An XML property list whose root is an array of <string> entries. <integer> and <real> entries are
// taken as their text, as another editor may have stored a number there. Anything else (another root,
// nested containers, broken XML) gives nothing.
std::optional<QStringList> readStringArray(const QByteArray &xml);

// The XML property list of an array of strings, in UTF-8 with the usual header and document type.
QByteArray writeStringArray(const QStringList &entries);

} // namespace plist
