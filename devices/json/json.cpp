// The program's JSON helpers (see json.h). jsmn's functions are compiled here, once for the program.
#include <jsmn.h>

#include "devices/json/json.h"

std::vector<jsmntok_t> json_tokenise(const QByteArray &text)
{
    jsmn_parser parser;
    jsmn_init(&parser);
    std::vector<jsmntok_t> tokens(256);
    // The parser keeps its position and the resize keeps the tokens so far, so each retry resumes
    // where room ran out: 256, 513, 1027.
    for (;;) {
        const int r = jsmn_parse(&parser, text.constData(), size_t(text.size()), tokens.data(),
                                 unsigned(tokens.size()));
        if (r == JSMN_ERROR_NOMEM) {
            tokens.resize(tokens.size() * 2 + 1);
            continue;
        }
        if (r < 0)
            return {};
        // Blank text gives r = 0 and so the same empty list as a parse error.
        tokens.resize(size_t(r));
        return tokens;
    }
}

QByteArray json_token_tostr(const QByteArray &text, const jsmntok_t &t)
{
    if (t.start < 0 || t.end < t.start || t.end > text.size())
        return {};
    // A string token's range excludes its quotes; escapes inside it stay undecoded.
    return text.mid(t.start, t.end - t.start);
}

// A key's size counts its value, so skipping a key passes both: for {"a":1}, i = 0 and i = 1 each
// return 3.
int json_skip(const std::vector<jsmntok_t> &tokens, int i)
{
    if (i < 0 || i >= int(tokens.size()))
        return int(tokens.size());
    const int children = tokens[size_t(i)].size;
    int j = i + 1;
    for (int k = 0; k < children && j < int(tokens.size()); ++k)
        j = json_skip(tokens, j);
    return j;
}
