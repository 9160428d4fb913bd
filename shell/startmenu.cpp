/*
 * Splits the bytes of the start menu file into title and path pairs, and holds a built-in list of
 * the same form. Neither function opens a file; the caller brings the bytes.
 */
#include "shell/startmenu.h"

#include "engine/textcodec.h"

namespace startmenu {

std::optional<QList<Entry>> parse(const QByteArray &bytes)
{
    auto text = textcodec::decodeUtf8(bytes);
    // No value means undecodable bytes; valid text without a usable line gives an empty list
    // instead.
    if (!text)
        return std::nullopt;
    QList<Entry> list;
    const QStringList lines = text->split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Skipped lines do not count towards the limit.
        if (list.size() == MAX_ENTRIES)
            break;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringList parts = line.split(QLatin1Char('@'));
        if (parts.size() < 2)
            continue;
        list << Entry{parts[0], parts[1]};
    }
    return list;
}

QList<Entry> fixedEntries()
{
    return {
        {QStringLiteral("Gostrawe Viewer"), QStringLiteral("GostrAwe/gostrawev.tcl")},
        {QStringLiteral("Gostrawe Recorder"), QStringLiteral("GostrAwe/gostrawer.tcl")},
        {QStringLiteral("Dremalunt Viewer"), QStringLiteral("Dremalunt/dremaluntv.tcl")},
        {QStringLiteral("Dremalunt Recorder"), QStringLiteral("DremaLunt/dremaluntr.tcl")},
    };
}

} // namespace startmenu
