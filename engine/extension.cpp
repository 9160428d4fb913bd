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
SecondKeywordTable secondKeywords;
} // namespace extension_detail

void SecondKeywordTable::set(uint16_t statement, uint16_t second, StatementHandler h)
{
    KOLV_ASSERT(statement < OPCODE_COUNT && second < OPCODE_COUNT);
    if (row_[statement] == 0) {
        KOLV_ASSERT(rows_.size() < 255);
        rows_.emplace_back();
        rows_.back().fill(nullptr);
        row_[statement] = uint8_t(rows_.size());
    }
    rows_[size_t(row_[statement] - 1)][second] = h;
}

void SecondKeywordTable::overlay(const SecondKeywordTable &from)
{
    for (size_t statement = 0; statement < from.row_.size(); ++statement) {
        if (from.row_[statement] == 0)
            continue;
        const HandlerTable &row = from.rows_[size_t(from.row_[statement] - 1)];
        for (size_t second = 0; second < row.size(); ++second)
            if (row[second])
                set(uint16_t(statement), uint16_t(second), row[second]);
    }
}

void run_second_keyword(TCL_EXECUTE &ex, uint16_t statement, PC_P &ic)
{
    const uint16_t second = ex.rd16(ic);
    if (ex.rterror)
        return;
    if (const StatementHandler h = extension_detail::secondKeywords.find(statement, second))
        h(ex, ic);
    else
        ex.unknownInstruction(second, ic);
}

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
    SecondKeywordTable second;
    register_engine_second_keywords(second);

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
        if (e.secondKeywords) {
            SecondKeywordTable t;
            e.secondKeywords(t);
            second.overlay(t);
        }
    }
    extension_detail::statements = s;
    extension_detail::values = v;
    extension_detail::strings = str;
    extension_detail::secondKeywords = second;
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
