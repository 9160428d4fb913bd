/*
 * Keeps the runner's time state in globals that its functions share. GetRemtime reads no clock
 * itself: it compares the alarm table with the fields left by upd_clock and the day number left by
 * check_daychange, so both must be refreshed first. The repetition interval comes from
 * set_repetition or setTimer, which also consumes the timeout flag.
 */
#include "questionnaire/qdf_timers.h"

#include "platform/Platform.h"

#include <algorithm>

namespace qdf {

uint8_t rt_hour = 0, rt_mins = 0, rt_secs = 0, rt_day = 0, rt_month = 0, rt_year = 0;
uint8_t dayindex = 1;
int16_t xlastday = 0;
int16_t lastday = 0;
uint16_t timer = 0;
uint16_t retrytime = 15, retrycount = 0;
uint8_t retries = 10, retryactiv = 0, timedout = 0;

QDateTime &startDate()
{
    static QDateTime date;
    return date;
}

void upd_clock(const QDateTime &now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    rt_hour = uint8_t(t.hour());
    rt_mins = uint8_t(t.minute());
    rt_secs = uint8_t(t.second());
    rt_day = uint8_t(d.day());
    rt_month = uint8_t(d.month());
    rt_year = uint8_t(d.year() % 100);
}

int64_t whole_days(const QDateTime &from, const QDateTime &to)
{
    if (!from.isValid() || !to.isValid() || to < from)
        return 0;
    int64_t days = from.date().daysTo(to.date());
    // The last day is not yet full: from the 1st 20:00 to the 3rd 08:00, daysTo gives 2, but two
    // days on is 20:00, so 1 remains.
    if (days > 0 && from.addDays(days) > to)
        --days;
    return days;
}

void check_daychange(const QDateTime &now)
{
    dayindex = uint8_t(whole_days(startDate(), now) + 1);
    dpvars[7] = dayindex;
    const int16_t today = int16_t(now.date().day());
    // xlastday starts at 0, which is no day of a month, so the first call also clears variable 8.
    if (today != xlastday) {
        xlastday = today;
        dpvars[8] = 0;
    }
    // Qt counts Monday 1 .. Sunday 7; the questionnaire Sunday 1 .. Saturday 7.
    dpvars[15] = uint16_t(now.date().dayOfWeek() % 7 + 1);
}

uint16_t GetRemtime(uint16_t minutes)
{
    const int now = rt_hour * 60 + rt_mins;
    const int n = std::min<int>(atindex, QDF_MAXATIMES);
    for (int k = 0; k < n; ++k) {
        ATIME &a = atimer[size_t(k)];
        if (!(a.FLAGS & ATIME_COMPUTED)) {
            // The spread of the directive would be scaled by a random offset that is always 0.
            const int eff = std::min(a.o_hour * 60 + a.o_mins, 23 * 60 + 59);
            a.hour = uint8_t(eff / 60);
            a.mins = uint8_t(eff % 60);
            a.FLAGS |= ATIME_COMPUTED;
        }
        const int diff = a.hour * 60 + a.mins - now;
        // Both bounds are exclusive: at 10:00 with 15 minutes, 10:01 to 10:14 is due. Day 0 fits
        // every day.
        if ((a.day == 0 || a.day == dayindex) && !(a.FLAGS & ATIME_USED) && diff > 0 && diff < minutes) {
            a.FLAGS |= ATIME_USED;
            return 1;
        }
    }
    return 0;
}

int beeptype(uint8_t, uint8_t)
{
    platform::current().playSound(QStringLiteral("Glass"));
    return 0;
}

void set_repetition(int16_t num, int16_t max)
{
    if (num == 0)
        timer = max == 0 ? 0 : 1;
    else
        timer = uint16_t(num);
}

void setTimer()
{
    if (timedout) {
        if (mopt & MOPT_RETRY) {
            // With 10 retries, ten timeouts in a row each set the retry interval; the eleventh
            // only resets the count.
            if (retries > retrycount) {
                timer = retrytime;
                retryactiv = 1;
                ++retrycount;
            } else {
                retrycount = 0;
            }
        }
        timedout = 0;
        return;
    }
    // A random part without a fixed interval still gives 1, so the timer is not 0.
    if (atindex == 0)
        timer = (tim_int == 0 && tim_rnd == 0) ? 0 : (tim_int == 0 ? 1 : tim_int);
}

} // namespace qdf
