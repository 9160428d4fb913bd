// The registry behind the engine's extension point: the registrations in order, and the dispatch tables
// rebuilt from the engine's own entries and theirs whenever a registration comes or goes.
#include "engine/extension.h"

#include "engine/checks.h"
#include "engine/handlers.h"
#include "engine/value_functions.h"

#include <cstring>
#include <vector>

namespace extension_detail {
HandlerTable statements{};
ValueHandlerTable values{};
StringItemTable strings{};
} // namespace extension_detail

namespace {

std::vector<EngineExtension> &registrations()
{
    static std::vector<EngineExtension> list;
    return list;
}

bool built = false;

// Copies the filled slots of `from` over `to`; a statement code that two subsystems both claim is a
// programming error (the second would silently win).
template <typename Table>
void overlay(Table &to, const Table &from, std::array<const char *, OPCODE_COUNT> *owners, const char *name)
{
    for (size_t i = 0; i < from.size(); ++i) {
        if (!from[i])
            continue;
        if (owners) {
            KOLV_ASSERT((*owners)[i] == nullptr || std::strcmp((*owners)[i], name) == 0);
            (*owners)[i] = name;
        }
        to[i] = from[i];
    }
}

void rebuild()
{
    HandlerTable s{};
    register_engine_statement_handlers(s);
    ValueHandlerTable v{};
    register_engine_value_functions(v);
    register_service_value_functions(v);
    StringItemTable str{};

    std::array<const char *, OPCODE_COUNT> owners{};
    for (const EngineExtension &e : registrations()) {
        if (e.statements) {
            HandlerTable t{};
            e.statements(t);
            overlay(s, t, &owners, e.name);
        }
        if (e.values) {
            ValueHandlerTable t{};
            e.values(t);
            overlay(v, t, nullptr, e.name);
        }
        if (e.strings) {
            StringItemTable t{};
            e.strings(t);
            overlay(str, t, nullptr, e.name);
        }
    }
    // Only codes the main loop fetches take statement handlers.
    for (size_t i = 0; i < s.size(); ++i)
        KOLV_ASSERT(!s[i] || opcode_reader(uint16_t(i)) == OpReader::Statement ||
                    opcode_reader(uint16_t(i)) == OpReader::SecondKeyword);
    extension_detail::statements = s;
    extension_detail::values = v;
    extension_detail::strings = str;
    built = true;
}

} // namespace

void extension_detail::ensure_built()
{
    if (!built) [[unlikely]]
        rebuild();
}

void register_extension(const EngineExtension &e)
{
    KOLV_ASSERT(e.name != nullptr);
    std::vector<EngineExtension> &list = registrations();
    bool replaced = false;
    for (EngineExtension &have : list)
        if (std::strcmp(have.name, e.name) == 0) {
            have = e;
            replaced = true;
        }
    if (!replaced)
        list.push_back(e);
    rebuild();
}

void unregister_extension(const char *name)
{
    std::vector<EngineExtension> &list = registrations();
    std::erase_if(list, [name](const EngineExtension &e) { return std::strcmp(e.name, name) == 0; });
    rebuild();
}

void run_extensions_start(TCL_EXECUTE &ex)
{
    for (const EngineExtension &e : registrations())
        if (e.runStart)
            e.runStart(ex);
}

void run_extensions_background()
{
    for (const EngineExtension &e : registrations())
        if (e.background)
            e.background();
}

void run_extensions_acquisition()
{
    for (const EngineExtension &e : registrations())
        if (e.acquisition)
            e.acquisition();
}

void run_extensions_end(TCL_EXECUTE &ex)
{
    for (const EngineExtension &e : registrations())
        if (e.runEnd)
            e.runEnd(ex);
}
