// The SML module (libkolv_sml.so, devices/sml/modules/): libsml's parser of the messages of a checked
// transport frame, loaded by the first frame a reader parses.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace sml_module {

// One entry of a get-list response: the first six bytes of its OBIS code (missing bytes 0) and its value,
// scaled (without a scaler the entry counts as scaled by 10 to the power 1, which the meters' readers have
// always shown).
struct Entry {
    uint8_t name[6] = {};
    double value = 0;
};

class Parser {
public:
    // Every entry of the get-list responses among messages (checked by sml_checked_list_messages), in
    // order; false when libsml does not parse them.
    virtual bool entries(const QByteArray &messages, std::vector<Entry> &out) = 0;

protected:
    ~Parser() = default;
};

} // namespace sml_module
