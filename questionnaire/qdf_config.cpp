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

} // namespace qdf
