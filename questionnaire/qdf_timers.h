// The runner's clock fields, day number, alarm-time test, alert sound and repetition settings.
#pragma once

#include "questionnaire/qdf_config.h"

#include <QDateTime>

#include <cstdint>

namespace qdf {

// The clock fields as last refreshed: hour, minute, second, day of the month, month, two-digit year.
// They are the on-board script machine's fields too; the questionnaire keeps its own copy.
extern uint8_t rt_hour, rt_mins, rt_secs, rt_day, rt_month, rt_year;
// The moment day numbers count from (made on first use, so a program that never runs a questionnaire
// does not make it at start).
QDateTime &startDate();
extern uint8_t dayindex;    // whole days since startDate, plus 1
extern int16_t xlastday;    // day of the month at the last day-change test
extern int16_t lastday;     // day of the month last seen by TSTV's day test
extern uint16_t timer;      // repetition interval of TIMER
extern uint16_t retrytime, retrycount;
extern uint8_t retries, retryactiv, timedout;

// `UpdateTime` / `upd_clock`: the clock fields from the given moment.
void upd_clock(const QDateTime &now);
// Whole days from `from` to `to` in the calendar (a day counts when its time of day has been reached).
int64_t whole_days(const QDateTime &from, const QDateTime &to);
// `check_daychange`: the day number into variable 7, variable 8 cleared on a new day, the weekday
// (1 Sunday .. 7 Saturday) into variable 15.
void check_daychange(const QDateTime &now);
// `GetRemtime`: 1 when an alarm time not yet used is due within `minutes` of the clock fields.
uint16_t GetRemtime(uint16_t minutes);
// `beeptype`: the alert sound; the arguments do not change it.
int beeptype(uint8_t a, uint8_t b);
// TIME and TIMER (code 29): the repetition interval.
void set_repetition(int16_t num, int16_t max);
// `setTimer`: the repetition step after a run (code 26).
void setTimer();

} // namespace qdf
