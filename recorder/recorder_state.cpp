// The recorder interface's process-wide state (declared in topt_zd.h).
#include "recorder/topt_zd.h"

#include <cstring>

// Defines the recorder's process-wide state with its start values, and one function that puts
// every variable back to them. Script statements and values use these globals directly, so one
// run's results stay visible until overwritten or reset. A start value is written twice, here and
// in the reset, and both must agree.
int16_t version = 0;
// Default family of the rate functions: a default argument is evaluated at each call, so they use
// the value current then.
uint16_t subvers = 0;
int32_t xccap = 0;
int32_t recstatus = 0;
int16_t subtype = 1;
char battstr[32] = {};
char namestr[32] = {};

// START REC and STOP REC leave their result here, cut to 16 bits, for fn_zddrc.
int16_t zddstat = 0;

uint8_t chnum[NUM_CHANNELS] = {};
uint8_t onlchans = 0;
uint8_t olchnum[NUM_ONLINE_CHANNELS] = {};
double used_samplerate = 0;
int32_t seccnt1 = 0, seccnt = 0, seccnt2 = 0;
int64_t scanns = 0;
uint8_t online = 0;
bool online_interrupted = false;
double onl_smpfreq = 0;
uint8_t dfile = 0;

DEFADD tadds = {};
CHANPAR olpars[NUM_CHANNELS] = {};
CHANPAR *CHN_PAR[NUM_ONLINE_CHANNELS] = {};
double corrfac = 1.0;

CHINDEX olindex[NUM_CHANNEL_SETS] = {};
CHANPAR olpars2[NUM_CASCADE_CHANNELS] = {};
QString lastdef;
char idfnam[DEF_NAME_SIZE] = {};
char modmap[DEF_MODMAP_SIZE] = {};
char ilmdatim[DEF_DATE_SIZE] = {};
uint16_t cirbuff[3] = {};
uint32_t drecsernum[DEF_SERIALS] = {};
// Null means no name; ZDO_NM then adds nothing, and otherwise reads at most the size of CHN_NAME.
const char *chnames[NUM_CHANNELS] = {};
uint16_t onl_onchans = 0;
int32_t def_family = -1;

void reset_recorder_state()
{
    version = 0;
    subvers = 0;
    xccap = 0;
    recstatus = 0;
    subtype = 1;
    std::memset(battstr, 0, sizeof battstr);
    std::memset(namestr, 0, sizeof namestr);
    zddstat = 0;
    std::memset(chnum, 0, sizeof chnum);
    onlchans = 0;
    std::memset(olchnum, 0, sizeof olchnum);
    used_samplerate = 0;
    seccnt1 = seccnt = seccnt2 = 0;
    scanns = 0;
    online = 0;
    online_interrupted = false;
    onl_smpfreq = 0;
    dfile = 0;
    tadds = DEFADD{};
    for (CHANPAR &cp : olpars)
        cp = CHANPAR{};
    // Clears the pointers only; nothing they point to is freed.
    for (CHANPAR *&p : CHN_PAR)
        p = nullptr;
    corrfac = 1.0;
    for (CHINDEX &set : olindex)
        set = CHINDEX{};
    for (CHANPAR &cp : olpars2)
        cp = CHANPAR{};
    lastdef.clear();
    std::memset(idfnam, 0, sizeof idfnam);
    std::memset(modmap, 0, sizeof modmap);
    std::memset(ilmdatim, 0, sizeof ilmdatim);
    std::memset(cirbuff, 0, sizeof cirbuff);
    std::memset(drecsernum, 0, sizeof drecsernum);
    for (const char *&name : chnames)
        name = nullptr;
    onl_onchans = 0;
    def_family = -1;
}
