// Text decoding for scripts, questionnaires and the start menu: the decoding chains that files written on
// older stations need, and the line-end rule for loaded scripts.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace textcodec {

// Strict UTF-8: nothing when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray &bytes);
// ISO Latin-1 and ISO Latin-2. Both refuse bytes 0x80 to 0x9F: those are C1 control codes that real
// Latin text never holds, while Mac Roman text keeps its umlauts there; refusing them lets the chain
// reach Mac Roman for such files instead of filling the editor with control characters.
std::optional<QString> decodeLatin1(const QByteArray &bytes);
std::optional<QString> decodeLatin2(const QByteArray &bytes);
// Mac Roman decodes every byte sequence.
QString decodeMacRoman(const QByteArray &bytes);
// Mac Roman encoding, for fixed text fields of recorder files; a character without a Mac Roman code
// becomes "?".
QByteArray encodeMacRoman(const QString &text);
// Code page 437, the zip format's encoding of entry names that do not carry the UTF-8 flag.
QString decodeCp437(const QByteArray &bytes);
// Strict UTF-16 little-endian: nothing for an odd byte count or a broken surrogate pair.
std::optional<QString> decodeUtf16LE(const QByteArray &bytes);
// Text that opens with a UTF-16 byte-order mark (FF FE: little-endian, FE FF: big-endian), without the
// mark; nothing for any other bytes. Neither mark is valid UTF-8, and no Latin or Mac Roman text opens
// with those two characters, so the mark alone decides. An odd last byte becomes U+FFFD, so a damaged
// file still shows what it holds.
std::optional<QString> decodeUtf16ByMark(const QByteArray &bytes);

// UTF-16 with its byte-order mark, else UTF-8, else ISO Latin-1, else Mac Roman: editor documents, help
// texts, the start menu and the autostart check.
QString decodeDocumentText(const QByteArray &bytes);
// UTF-16 with its byte-order mark, else UTF-8, else ISO Latin-2, else Mac Roman: the editor's Autostart
// action reads its source this way.
QString decodeAutostartSource(const QByteArray &bytes);

// CR LF pairs and lone CRs become one LF each, so a script keeps its line numbers whatever station
// wrote it.
QString normaliseLineEnds(const QString &text);

enum class Chain {
    Utf8Only,  // chained scripts
    Document,  // decodeDocumentText
    Autostart, // decodeAutostartSource
};
// The text of a file the workbench opens (a document, the autostart files, a start-menu script) decoded
// by the chain; nothing when the file cannot be read or (UTF-8 only) is not valid UTF-8. It is read by
// the rule of every file a script names (a regular file, opened without blocking, at most
// MAX_TEXT_FILE_BYTES), so a named pipe or a device never stops or swells the workbench; why (when given)
// receives the reason a file was refused and stays empty when only the decoding failed. Line ends are
// left as they are.
std::optional<QString> readTextFile(const QString &path, Chain chain, QString *why = nullptr);
// The same for a file a script names (a chained script, a help text), bounded as include files are, by
// MAX_SCRIPT_FILE_BYTES.
std::optional<QString> readScriptFile(const QString &path, Chain chain);

} // namespace textcodec
