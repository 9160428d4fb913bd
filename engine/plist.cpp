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
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() || xml.isEndElement())
            return true;
        if (xml.isCharacters() && !xml.isWhitespace())
            return false; // stray text between elements
    }
    return false;
}

// The characters an XML document can carry: any other (the control characters but tab, line feed and
// carriage return; U+FFFE and U+FFFF; a surrogate without its partner) has no form in XML 1.0 that
// a reader accepts, not even as a character reference.
QString xmlCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        const char16_t u = c.unicode();
        const bool allowed = (u >= 0x20 || u == u'\t' || u == u'\n' || u == u'\r') && !c.isSurrogate() &&
                             u != 0xFFFE && u != 0xFFFF;
        if (allowed)
            out += c;
    }
    return out;
}

// A <string> entry. A carriage return is written as a character reference: as a raw byte, every XML
// reader turns it into a line feed, and a stored "\r\n" would come back as "\n".
void writeStringEntry(QXmlStreamWriter &xml, const QString &text)
{
    xml.writeStartElement(QStringLiteral("string"));
    const QStringList pieces = xmlCharacters(text).split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            xml.writeEntityReference(QStringLiteral("#13"));
        xml.writeCharacters(pieces.at(i));
    }
    xml.writeEndElement();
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
        writeStringEntry(xml, e);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

} // namespace plist
