// The registry behind the engine's extension point: the registrations in order, and the dispatch tables
// built from the engine's own entries and theirs when they are first asked for, and rebuilt whenever a
// registration comes or goes after that.
#include "engine/extension.h"

#include "engine/checks.h"
#include "engine/handlers.h"
#include "engine/standins.h"
#include "engine/value_functions.h"

#include <bitset>
#include <cstring>
#include <vector>

namespace extension_detail {
HandlerTable statements{};
ValueHandlerTable values{};
StringItemTable strings{};
SecondKeywordTable secondKeywords;
EngineQueries queries{};
} // namespace extension_detail

namespace {
// The codes the registrations serve (see program_reaches_subsystems).
std::bitset<OPCODE_COUNT> served;
} // namespace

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

void SecondKeywordTable::overlay(const SecondKeywordTable &from, SecondKeywordTable *claimed)
{
    for (size_t statement = 0; statement < from.row_.size(); ++statement) {
        if (from.row_[statement] == 0)
            continue;
        const HandlerTable &row = from.rows_[size_t(from.row_[statement] - 1)];
        for (size_t second = 0; second < row.size(); ++second) {
            if (!row[second])
                continue;
            if (claimed) {
                // Two subsystems serving one pair would silently shadow each other.
                KOLV_ASSERT(!claimed->find(uint16_t(statement), uint16_t(second)));
                claimed->set(uint16_t(statement), uint16_t(second), row[second]);
            }
            set(uint16_t(statement), uint16_t(second), row[second]);
        }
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
// Registrations inside an ExtensionBatch: the tables are rebuilt once, when the outermost batch ends.
int batch_depth = 0;
bool rebuild_pending = false;

// The statement of a first code that only subsystems' second keywords serve: the main loop has just read
// the first code in front of ic; reads the second code and runs the pair.
void h_second_keyword_statement(TCL_EXECUTE &ex, PC_P &ic)
{
    PC_P at = ic - 2;
    const uint16_t first = ex.rd16(at);
    if (!ex.rterror)
        run_second_keyword(ex, first, ic);
}

// Copies the filled slots of `from` over `to`. A statement code that two subsystems both claim, or that
// the engine handles itself, is a programming error (one of them would silently lose it); a subsystem may
// only take a code that the engine leaves empty or answers with a stand-in.
template <typename Table>
void overlay(Table &to, const Table &from, std::array<const char *, OPCODE_COUNT> *owners,
             const HandlerTable *engineOwn, const char *name)
{
    for (size_t i = 0; i < from.size(); ++i) {
        if (!from[i])
            continue;
        if (owners) {
            KOLV_ASSERT((*owners)[i] == nullptr || std::strcmp((*owners)[i], name) == 0);
            (*owners)[i] = name;
        }
        if (engineOwn)
            KOLV_ASSERT((*engineOwn)[i] == nullptr);
        to[i] = from[i];
    }
}

// The questions, one line each: a registration's answer takes the engine's stand-in's place; two
// subsystems answering one question is a programming error.
#define KOLV_ENGINE_QUERIES(X)                                                                               \
    X(soundPlaying)                                                                                            \
    X(moviePlaying)                                                                                            \
    X(getvbl)                                                                                                  \
    X(viewToScreen)                                                                                            \
    X(setChannelExternalValue)                                                                                 \
    X(bitbang)                                                                                                 \
    X(shand2)                                                                                                  \
    X(playSoundFile)                                                                                           \
    X(loadZddChan)                                                                                             \
    X(ipcValueBlock)                                                                                           \
    X(Return_IPC_Memory)                                                                                       \
    X(releasingArray)
#define KOLV_COUNT_QUERY(field) +1
static_assert(sizeof(EngineQueries) == (0 KOLV_ENGINE_QUERIES(KOLV_COUNT_QUERY)) * sizeof(void (*)()),
              "every question of EngineQueries is listed in KOLV_ENGINE_QUERIES");

struct QueryOwners {
#define KOLV_QUERY_OWNER(field) const char *field = nullptr;
    KOLV_ENGINE_QUERIES(KOLV_QUERY_OWNER)
#undef KOLV_QUERY_OWNER
};

void overlay_queries(EngineQueries &to, const EngineQueries &from, QueryOwners &owners, const char *name)
{
#define KOLV_TAKE_QUERY(field)                                                                                 \
    if (from.field) {                                                                                          \
        KOLV_ASSERT(owners.field == nullptr || std::strcmp(owners.field, name) == 0);                         \
        owners.field = name;                                                                                   \
        to.field = from.field;                                                                                 \
    }
    KOLV_ENGINE_QUERIES(KOLV_TAKE_QUERY)
#undef KOLV_TAKE_QUERY
}

void rebuild()
{
    HandlerTable engineOwn{};
    register_engine_statement_handlers(engineOwn);
    HandlerTable s = engineOwn;
    register_statement_standins(s);
    ValueHandlerTable v{};
    register_value_standins(v);
    register_engine_value_functions(v);
    register_service_value_functions(v);
    StringItemTable str{};
    SecondKeywordTable second;
    register_engine_second_keywords(second);
    register_string_standins(str);
    EngineQueries q = standin_queries();

    std::array<const char *, OPCODE_COUNT> owners{};
    QueryOwners queryOwners;
    SecondKeywordTable claimedSeconds;
    std::bitset<OPCODE_COUNT> servedCodes;
    // The engine's own statements that ask a subsystem about sounds, display timing or movies (and SET
    // TIMER, whose timers may play a sound file): they reach a subsystem too.
    for (const uint16_t code : {I_SOUND, I_VBL, I_MOVIE, I_MOVIE2, I_TIMER, I_SOUND_A, I_SCRNF_A, I_MOVIE_A,
                                I_MOVIE2_A})
        servedCodes.set(code);
    const auto note_served = [&servedCodes](const auto &table) {
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i])
                servedCodes.set(i);
    };
    for (const EngineExtension &e : registrations()) {
        if (e.statements) {
            HandlerTable t{};
            e.statements(t);
            overlay(s, t, &owners, &engineOwn, e.name);
            note_served(t);
        }
        if (e.values) {
            ValueHandlerTable t{};
            e.values(t);
            overlay(v, t, nullptr, nullptr, e.name);
            note_served(t);
        }
        if (e.strings) {
            StringItemTable t{};
            e.strings(t);
            overlay(str, t, nullptr, nullptr, e.name);
            note_served(t);
        }
        if (e.secondKeywords) {
            SecondKeywordTable t;
            e.secondKeywords(t);
            second.overlay(t, &claimedSeconds);
            for (uint16_t first = 0; first < OPCODE_COUNT; ++first) {
                if (!t.serves(first))
                    continue; // the first code alone may be the engine's own form (CLOSE OUTPUT)
                for (uint16_t code = 0; code < OPCODE_COUNT; ++code)
                    if (t.find(first, code))
                        servedCodes.set(code);
            }
        }
        overlay_queries(q, e.queries, queryOwners, e.name);
    }
    // A first code that nobody handles but whose second keywords a subsystem serves reads its second code.
    for (size_t i = 0; i < s.size(); ++i)
        if (!s[i] && second.serves(uint16_t(i)))
            s[i] = h_second_keyword_statement;
    // Only codes the main loop fetches take statement handlers.
    for (size_t i = 0; i < s.size(); ++i)
        KOLV_ASSERT(!s[i] || opcode_reader(uint16_t(i)) == OpReader::Statement ||
                    opcode_reader(uint16_t(i)) == OpReader::SecondKeyword);
    extension_detail::statements = s;
    extension_detail::values = v;
    extension_detail::strings = str;
    extension_detail::secondKeywords = second;
    extension_detail::queries = q;
    served = servedCodes;
    built = true;
}

} // namespace

void extension_detail::ensure_built()
{
    if (!built) [[unlikely]]
        rebuild();
}

bool program_reaches_subsystems(const Program &p)
{
    extension_detail::ensure_built();
    return (p.words_written & served).any();
}

std::bitset<OPCODE_COUNT> codes_reaching_subsystems()
{
    extension_detail::ensure_built();
    return served;
}

bool extension_registered(const char *name)
{
    for (const EngineExtension &have : registrations())
        if (std::strcmp(have.name, name) == 0)
            return true;
    return false;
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
    // Before the tables are first asked for (the subsystems registering at start-up), they are built
    // once, when they are; afterwards every registration rebuilds them, or the batch it is in does.
    if (built && batch_depth > 0)
        rebuild_pending = true;
    else if (built)
        rebuild();
}

ExtensionBatch::ExtensionBatch()
{
    ++batch_depth;
}

ExtensionBatch::~ExtensionBatch()
{
    if (--batch_depth == 0 && rebuild_pending) {
        rebuild_pending = false;
        rebuild();
    }
}

void unregister_extension(const char *name)
{
    std::vector<EngineExtension> &list = registrations();
    std::erase_if(list, [name](const EngineExtension &e) { return std::strcmp(e.name, name) == 0; });
    if (built && batch_depth > 0)
        rebuild_pending = true;
    else if (built)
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

void run_extensions_setting_changed(TCL_EXECUTE &ex, uint16_t code)
{
    for (const EngineExtension &e : registrations())
        if (e.settingChanged)
            e.settingChanged(ex, code);
}

void run_extensions_before_message(TCL_EXECUTE &ex)
{
    for (const EngineExtension &e : registrations())
        if (e.beforeMessage)
            e.beforeMessage(ex);
}
