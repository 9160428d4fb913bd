// The registry behind the engine's extension point: the registrations in order, and the dispatch tables
// built from the engine's own entries and theirs when they are first asked for, and rebuilt whenever a
// registration comes or goes after that.
#include "engine/extension.h"
#include "engine/extension_reset.h"

#include "engine/checks.h"
#include "engine/handlers.h"
#include "engine/standins.h"
#include "engine/value_functions.h"

#include <algorithm>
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
    if (col_[second] == 0) {
        seconds_.push_back(second);
        col_[second] = uint16_t(seconds_.size());
        if (seconds_.size() >= stride_) {
            // No room for the new column: the grid is laid out again with rows twice as wide.
            const size_t stride = std::max<size_t>(8, stride_ * 2);
            std::vector<StatementHandler> cells((firsts_.size() + 1) * stride, nullptr);
            for (size_t r = 0; r <= firsts_.size(); ++r)
                std::copy_n(cells_.begin() + std::ptrdiff_t(r * stride_), stride_,
                            cells.begin() + std::ptrdiff_t(r * stride));
            cells_ = std::move(cells);
            stride_ = stride;
        }
    }
    if (row_[statement] == 0) {
        firsts_.push_back(statement);
        row_[statement] = uint16_t(firsts_.size());
        cells_.resize(cells_.size() + stride_, nullptr);
    }
    cells_[size_t(row_[statement]) * stride_ + col_[second]] = h;
}

void SecondKeywordTable::overlay(const SecondKeywordTable &from, SecondKeywordTable *claimed)
{
    from.forEachPair([&](uint16_t statement, uint16_t second, StatementHandler h) {
        if (claimed) {
            // Two subsystems serving one pair would silently shadow each other.
            KOLV_ASSERT(!claimed->find(statement, second));
            claimed->set(statement, second, h);
        }
        set(statement, second, h);
    });
}

namespace {
// Reads the second code at ic and runs the pair's handler; false (the code read) when no pair serves it.
bool run_pair(TCL_EXECUTE &ex, uint16_t statement, PC_P &ic, uint16_t &second)
{
    second = ex.rd16(ic);
    if (ex.rterror)
        return true;
    const StatementHandler h = extension_detail::secondKeywords.find(statement, second);
    if (h)
        h(ex, ic);
    return h != nullptr;
}
} // namespace

void run_second_keyword(TCL_EXECUTE &ex, uint16_t statement, PC_P &ic)
{
    uint16_t second = 0;
    if (!run_pair(ex, statement, ic, second))
        ex.unknownInstruction(second, ic);
}

void run_known_second_keyword(TCL_EXECUTE &ex, uint16_t statement, PC_P &ic)
{
    uint16_t second = 0;
    run_pair(ex, statement, ic, second);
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
// only take a code that the engine leaves empty or answers with a stand-in. `taken` holds the codes
// claimed so far (with the engine's own among them), when the table's codes are checked.
template <typename Table>
void overlay(Table &to, const Table &from, std::bitset<OPCODE_COUNT> *taken)
{
    for (size_t i = 0; i < from.size(); ++i) {
        if (!from[i])
            continue;
        if (taken) {
            KOLV_ASSERT(!taken->test(i));
            taken->set(i);
        }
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
    X(releasingArray)                                                                                          \
    X(smlParse)                                                                                                \
    X(timeFreqAnalysis)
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

// The tables are built in place: every table the size of the code set that is written is a page or two
// touched for the first time at start-up, so the build keeps no copies and a single scratch table for
// the registrations' fills. (A programming error found on the way stops the program.)
void rebuild()
{
    using extension_detail::secondKeywords;
    using extension_detail::statements;
    using extension_detail::strings;
    using extension_detail::values;
    statements.fill(nullptr);
    register_engine_statement_handlers(statements);
    // The codes the engine handles itself, and later those a subsystem has claimed.
    std::bitset<OPCODE_COUNT> taken;
    for (size_t i = 0; i < statements.size(); ++i)
        if (statements[i])
            taken.set(i);
    register_statement_standins(statements);
    values.fill(nullptr);
    register_value_standins(values);
    register_engine_value_functions(values);
    register_service_value_functions(values);
    strings.fill(nullptr);
    secondKeywords = SecondKeywordTable();
    register_engine_second_keywords(secondKeywords);
    register_string_standins(strings);
    EngineQueries q = standin_queries();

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
    // One registration's fill at a time.
    union Scratch {
        HandlerTable statements;
        ValueHandlerTable values;
        StringItemTable strings;
    } scratch;
    for (const EngineExtension &e : registrations()) {
        if (e.statements) {
            scratch.statements = HandlerTable{};
            e.statements(scratch.statements);
            overlay(statements, scratch.statements, &taken);
            note_served(scratch.statements);
        }
        if (e.values) {
            scratch.values = ValueHandlerTable{};
            e.values(scratch.values);
            overlay(values, scratch.values, nullptr);
            note_served(scratch.values);
        }
        if (e.strings) {
            scratch.strings = StringItemTable{};
            e.strings(scratch.strings);
            overlay(strings, scratch.strings, nullptr);
            note_served(scratch.strings);
        }
        if (e.secondKeywords) {
            SecondKeywordTable t;
            e.secondKeywords(t);
            secondKeywords.overlay(t, &claimedSeconds);
            // The first code alone may be the engine's own form (CLOSE OUTPUT); the second codes are the
            // subsystem's.
            t.forEachPair([&servedCodes](uint16_t, uint16_t second, StatementHandler) { servedCodes.set(second); });
        }
        overlay_queries(q, e.queries, queryOwners, e.name);
    }
    // A first code that nobody handles but whose second keywords a subsystem serves reads its second code.
    for (size_t i = 0; i < statements.size(); ++i)
        if (!statements[i] && secondKeywords.serves(uint16_t(i)))
            statements[i] = h_second_keyword_statement;
    // Only codes the main loop fetches take statement handlers.
    for (size_t i = 0; i < statements.size(); ++i)
        KOLV_ASSERT(!statements[i] || opcode_reader(uint16_t(i)) == OpReader::Statement ||
                    opcode_reader(uint16_t(i)) == OpReader::SecondKeyword);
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

void unregister_all_extensions()
{
    registrations().clear();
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
