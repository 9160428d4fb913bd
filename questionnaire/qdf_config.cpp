// The questionnaire tool's process-wide tables and settings.
#include "questionnaire/qdf_config.h"

#include <algorithm>
#include <cstring>

namespace qdf {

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
uint16_t mopt = 0;
uint8_t year_offset = 0;
uint16_t tim_int = 0, tim_rnd = 0, mintim = 0;
uint8_t filecmd = 0;
QString homepath;

PARAMS params, push_params, sav_params;
uint32_t results[QDF_RESULTS];
uint16_t dpvars[QDF_VARS];

void reset_questionnaire_state()
{
    cmds.fill(QDF_CMD{});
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
    mopt = 0;
    year_offset = 0;
    tim_int = tim_rnd = mintim = 0;
    filecmd = 0;
    homepath.clear();
    params = push_params = sav_params = PARAMS{};
    std::fill(std::begin(results), std::end(results), 0xFFFFFFFFu);
    std::fill(std::begin(dpvars), std::end(dpvars), uint16_t(0));
}

CompiledTables save_compiled_tables()
{
    CompiledTables t;
    t.cmds = cmds;
    t.usertext_array = usertext_array;
    t.labels = labels;
    t.labelcount = labelcount;
    t.helpfile = helpfile;
    t.atimer = atimer;
    t.atindex = atindex;
    t.event = event;
    t.eindex = eindex;
    std::memcpy(t.normtabs.data(), normtabs, sizeof(normtabs));
    std::copy(std::begin(rlabels), std::end(rlabels), t.rlabels.begin());
    std::copy(std::begin(sleept), std::end(sleept), t.sleept.begin());
    t.SAN_PARS = SAN_PARS;
    t.mopt = mopt;
    t.year_offset = year_offset;
    t.tim_int = tim_int;
    t.tim_rnd = tim_rnd;
    t.mintim = mintim;
    t.filecmd = filecmd;
    t.params = params;
    t.push_params = push_params;
    t.sav_params = sav_params;
    return t;
}

void restore_compiled_tables(const CompiledTables &t)
{
    cmds = t.cmds;
    usertext_array = t.usertext_array;
    labels = t.labels;
    labelcount = t.labelcount;
    helpfile = t.helpfile;
    atimer = t.atimer;
    atindex = t.atindex;
    event = t.event;
    eindex = t.eindex;
    std::memcpy(normtabs, t.normtabs.data(), sizeof(normtabs));
    std::copy(t.rlabels.begin(), t.rlabels.end(), std::begin(rlabels));
    std::copy(t.sleept.begin(), t.sleept.end(), std::begin(sleept));
    SAN_PARS = t.SAN_PARS;
    mopt = t.mopt;
    year_offset = t.year_offset;
    tim_int = t.tim_int;
    tim_rnd = t.tim_rnd;
    mintim = t.mintim;
    filecmd = t.filecmd;
    params = t.params;
    push_params = t.push_params;
    sav_params = t.sav_params;
}

} // namespace qdf
