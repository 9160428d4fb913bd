// The questionnaire tool's process-wide tables and settings.
#include "questionnaire/qdf_config.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace qdf {

// Each table defined here also has its line in reset_questionnaire_state. One that a compilation
// fills belongs in CompiledTables and each_compiled_table as well.
std::array<QDF_CMD, QDF_MAXCMDS> cmds;
QStringList usertext_array;
std::array<LABELS, QDF_MAXLABELS> labels;
int labelcount = 0;
uint16_t helpfile = 0xFFFF;
std::array<ATIME, QDF_ATIMES> atimer;
uint8_t atindex = 0;
std::array<EVENT, QDF_EVENTS> event;
uint8_t eindex = 0;
uint8_t normtabs[QDF_NORMTABS][QDF_NORMVALUES];
uint8_t rlabels[QDF_RLABELS];
uint8_t sleept[QDF_SLEEPT];
QString SAN_PARS;
QString compiled_main_text;
uint16_t mopt = 0;
uint8_t year_offset = 0;
uint16_t tim_int = 0, tim_rnd = 0, mintim = 0;
uint8_t filecmd = 0;
QString homepath;

PARAMS params, push_params, sav_params;
// Neither results nor dpvars is part of CompiledTables, so restoring the tables leaves the values
// of the run untouched.
uint32_t results[QDF_RESULTS];
uint16_t dpvars[QDF_VARS];

void reset_questionnaire_state()
{
    cmds.fill(QDF_CMD{});
    // The fill above leaves END in every record; record 0 then gets the mark that the compiler
    // also sets.
    cmds[0].CMD = SECTION_END;
    usertext_array.clear();
    labels.fill(LABELS{});
    labelcount = 0;
    helpfile = 0xFFFF;
    atimer.fill(ATIME{});
    atindex = 0;
    event.fill(EVENT{});
    eindex = 0;
    std::memset(normtabs, 0, sizeof(normtabs));
    std::fill(std::begin(rlabels), std::end(rlabels), uint8_t(0));
    std::fill(std::begin(sleept), std::end(sleept), uint8_t(0));
    SAN_PARS.clear();
    compiled_main_text.clear();
    mopt = 0;
    year_offset = 0;
    tim_int = tim_rnd = mintim = 0;
    filecmd = 0;
    homepath.clear();
    // Assigning a fresh record brings back the member defaults, which are not all zero: the text
    // numbers return to -1, since 0 would name text 0.
    params = push_params = sav_params = PARAMS{};
    // All bits are set rather than cleared, so an untouched entry differs from a result of 0.
    std::fill(std::begin(results), std::end(results), 0xFFFFFFFFu);
    std::fill(std::begin(dpvars), std::end(dpvars), uint16_t(0));
}

namespace {

// One table into another: the byte tables go over whole between their C arrays and std::arrays.
template <class To, class From>
void copy_table(To &to, const From &from)
{
    // C arrays cannot be assigned, so their bytes are copied. The assertion stops the build if the
    // two sides differ in size or hold a type, such as QString, that must not be copied bytewise.
    if constexpr (std::is_array_v<To> || std::is_array_v<From>) {
        static_assert(sizeof to == sizeof from && std::is_trivially_copyable_v<To> &&
                      std::is_trivially_copyable_v<From>);
        std::memcpy(&to, &from, sizeof to);
    } else {
        to = from;
    }
}

// Every table of a compiled questionnaire beside its place in t: the one list that saving and restoring
// both follow.
template <class Tables, class Copy>
void each_compiled_table(Tables &t, Copy copy)
{
    // The live table comes first and its place in t second; both lambdas below rely on this order.
    // A table left out here would keep the contents of the compilation in between after a restore.
    copy(cmds, t.cmds);
    copy(usertext_array, t.usertext_array);
    copy(labels, t.labels);
    copy(labelcount, t.labelcount);
    copy(helpfile, t.helpfile);
    copy(atimer, t.atimer);
    copy(atindex, t.atindex);
    copy(event, t.event);
    copy(eindex, t.eindex);
    copy(normtabs, t.normtabs);
    copy(rlabels, t.rlabels);
    copy(sleept, t.sleept);
    copy(SAN_PARS, t.SAN_PARS);
    copy(compiled_main_text, t.compiled_main_text);
    copy(mopt, t.mopt);
    copy(year_offset, t.year_offset);
    copy(tim_int, t.tim_int);
    copy(tim_rnd, t.tim_rnd);
    copy(mintim, t.mintim);
    copy(filecmd, t.filecmd);
    copy(params, t.params);
    copy(push_params, t.push_params);
    copy(sav_params, t.sav_params);
}

} // namespace

CompiledTables save_compiled_tables()
{
    // The plain numbers and byte tables of t have no initial values, so each member must be
    // reached by the list.
    CompiledTables t;
    each_compiled_table(t, [](const auto &table, auto &saved) { copy_table(saved, table); });
    return t;
}

void restore_compiled_tables(const CompiledTables &t)
{
    // Here t is const and the live tables are written, the reverse of saving. The saved copy stays
    // intact and can be restored again.
    each_compiled_table(t, [](auto &table, const auto &saved) { copy_table(table, saved); });
}

} // namespace qdf
