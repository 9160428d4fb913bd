// The shape check of SML messages before libsml sees them. libsml trusts what it parses: a get-list
// response whose body tag is left out, or an element of an unexpected type, sends it through paths that
// dereference what it never read or leak what it had read. A meter, or a gateway reached over TCP, can send
// such a frame with a right CRC, so only messages that pass this check reach the parser: get-list
// responses whose every element has the type and the length libsml expects and lies within the payload.
// Messages of other kinds give the reader no values and are passed over.
#pragma once

#include <QByteArray>

// The get-list-response messages of a frame's payload that have the expected shape, one after another
// (empty when there is none).
QByteArray sml_checked_list_messages(const QByteArray &payload);
