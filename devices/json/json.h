// The program's JSON helpers over the jsmn tokenizer: a text tokenised into a growing token list, a
// token's text, and walking the token tree (objects hold key tokens, each followed by its value).
#pragma once

#include <QByteArray>

// Only the declarations here: json.cpp compiles the tokenizer itself.
#ifndef JSMN_H
#define JSMN_HEADER
#include <jsmn.h>
#undef JSMN_HEADER
#endif

#include <vector>

// The tokens of text; empty when the text is no JSON. The room starts at 256 tokens and grows to twice
// the count plus one while the tokenizer runs out.
std::vector<jsmntok_t> json_tokenise(const QByteArray &text);
// The token's text.
QByteArray json_token_tostr(const QByteArray &text, const jsmntok_t &t);
// The index behind token i and everything it holds.
int json_skip(const std::vector<jsmntok_t> &tokens, int i);
