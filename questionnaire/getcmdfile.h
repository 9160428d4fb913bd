// The entry modes of the questionnaire interpreter: why `executeCmdFile:` is called.
#pragma once

#include <cstdint>

namespace qdf {

enum EntryMode : uint8_t {
    AUTO = 0,     // new run, started automatically (option word "auto")
    USER = 1,     // new run, started by the participant
    MARKER = 2,   // continue at the current command
    ATAUTO = 3,   // new run
    NETWORK = 4,  // new run
    NONE = 5,     // continue at the current command
    NEXT = 6,     // OK: the waiting page is answered
    PREV = 7,     // BACK: return to the previous page
    ITIMEOUT = 8, // the waiting page's time ran out
};

} // namespace qdf
