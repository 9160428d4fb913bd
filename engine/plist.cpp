/*
 * Converts between a list of texts and its XML form. Reading is one forward pass: nextTag moves
 * the shared reader from tag to tag, and the first unexpected tag ends the read without a partial
 * list. Writing makes every entry a string element, so a number read as text goes back as a
 * string.
 */
#include "engine/plist.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace plist {

namespace {

bool isTextEntry(QStringView name)
{
    return name == u"string" || name == u"integer" || name == u"real";
}

// Moves to the next start or end element; false at the end of the document or on an error.
bool nextTag(QXmlStreamReader &xml)
{
    // Whitespace, comments and the document type are passed over here.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() || xml.isEndElement())
            return true;
        if (xml.isCharacters() && !xml.isWhitespace())
            return false; // stray text between elements
    }
    return false;
}

} // namespace

std::optional<QStringList> readStringArray(const QByteArray &data)
{
    QXmlStreamReader xml(data);
    if (!nextTag(xml) || !xml.isStartElement() || xml.name() != u"plist")
        return std::nullopt;
    if (!nextTag(xml) || !xml.isStartElement() || xml.name() != u"array")
        return std::nullopt;
    QStringList entries;
    for (;;) {
        if (!nextTag(xml))
            return std::nullopt;
        // readElementText has already consumed each entry's own end tag, so an end tag met here
        // closes the array; an empty array gives an empty list, not nullopt.
        if (xml.isEndElement())
            break; // </array>
        if (!isTextEntry(xml.name()))
            return std::nullopt;
        QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml.hasError())
            return std::nullopt;
        entries << text;
    }
    if (!nextTag(xml) || !xml.isEndElement() || xml.name() != u"plist")
        return std::nullopt;
    // Reads on past the closing tag so that broken XML behind it is still noticed; atEnd also
    // turns true on an error, which ends the loop.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return std::nullopt;
    return entries;
}

QByteArray writeStringArray(const QStringList &entries)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(-1); // one tab per level
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("array"));
    for (const QString &e : entries)
        xml.writeTextElement(QStringLiteral("string"), e);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

} // namespace plist
