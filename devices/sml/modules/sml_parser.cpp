// The module of the SML parser: libsml.
#include "devices/sml/sml_module.h"

#include "platform/module_entry.h"

#include <sml/sml_file.h>
#include <sml/sml_get_list_response.h>
#include <sml/sml_list.h>
#include <sml/sml_message.h>
#include <sml/sml_value.h>

#include <cmath>

namespace {

constexpr uint32_t GET_LIST_RESPONSE = 0x701;

// The value times ten to the power of the scaler: 12345 with scaler -1 gives 1234.5, without a
// scaler 123450.
double scaled_value(sml_list *e)
{
    const int scaler = e->scaler ? int(*e->scaler) : 1;
    return sml_value_to_double(e->value) * std::pow(10.0, scaler);
}

class Parser final : public sml_module::Parser {
public:
    bool entries(const QByteArray &messages, std::vector<sml_module::Entry> &out) override
    {
        // sml_file_parse takes a non-const pointer; the non-const data() call detaches this copy,
        // so the caller's bytes stay untouched.
        QByteArray copy = messages;
        sml_file *file = sml_file_parse(reinterpret_cast<unsigned char *>(copy.data()), size_t(copy.size()));
        if (!file)
            return false;
        for (short m = 0; m < file->messages_len; ++m) {
            sml_message *msg = file->messages[m];
            // The tag is a pointer, tested before it is read. Messages of other types are passed
            // over, so a file without get-list responses yields true and no entries.
            if (!msg || !msg->message_body || !msg->message_body->tag ||
                *msg->message_body->tag != GET_LIST_RESPONSE)
                continue;
            auto *body = static_cast<sml_get_list_response *>(msg->message_body->data);
            if (!body)
                continue;
            for (sml_list *e = body->val_list; e; e = e->next) {
                if (!e->obj_name || !e->value)
                    continue;
                sml_module::Entry entry;
                // A shorter name leaves the remaining bytes 0, a longer one is cut at six.
                for (int i = 0; i < 6 && i < e->obj_name->len; ++i)
                    entry.name[i] = e->obj_name->str[i];
                entry.value = scaled_value(e);
                out.push_back(entry);
            }
        }
        // The entries hold copies of names and values, so nothing in out points into the freed
        // tree.
        sml_file_free(file);
        return true;
    }
};

Parser parser;

} // namespace

KOLV_MODULE_ENTRY(sml, sml_module::Parser, parser)
