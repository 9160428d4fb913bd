#include "engine/services.h"

namespace services {

namespace {
Screens nullScreens;
Recorder nullRecorder;
Devices nullDevices;
} // namespace

namespace detail {
// Constant addresses, in place before any constructor runs, so an early install is not
// overwritten.
Screens *screens = &nullScreens;
Recorder *recorder = &nullRecorder;
Devices *devices = &nullDevices;
} // namespace detail

void setScreens(Screens *s)
{
    detail::screens = s ? s : &nullScreens;
}

void setRecorder(Recorder *r)
{
    detail::recorder = r ? r : &nullRecorder;
}

void setDevices(Devices *d)
{
    detail::devices = d ? d : &nullDevices;
}

} // namespace services

uint8_t rt_hour = 0, rt_mins = 0, rt_secs = 0, rt_day = 0, rt_month = 0, rt_year = 0;
uint8_t numchans = 0;
int16_t loadflag = 0;
void *tboxp = nullptr;
uint8_t pbproc = 0;
