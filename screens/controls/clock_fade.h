// The on-screen clock (SHOW TIME, STOP TIME, TSTAT), the fade of a picture buffer into the screen (FADE),
// the styled items (DEFINE ITEMTYPE, ITEM) and the mouse pointer (SHOWC, HIDEC).
#pragma once

#include "engine/extension.h"

#include <QPointer>
#include <QString>

#include <cstdint>

class QLabel;
class TCL_EXECUTE;
class PlainGraph;

// The clock: a text field of the current screen, advanced once a second by the background pass.
struct USERCLOCK {
    int16_t CLK_XP = 0, CLK_YP = 0, CLK_XS = 0, CLK_YS = 0; // the field's frame, view coordinates
    int16_t CLK_SIZE = 0;
    int16_t CLK_FCOL = 0, CLK_BCOL = 0, CLK_FRCOL = 0;
    int16_t CLK_FLAG = 0; // 1 shown, 2 time since the start, 4 sounds, 8 seconds as one number
    int16_t CLK_END = 0;  // 1 once a countdown has ended
    int64_t CLK_STIME = 0, CLK_CTIME = 0; // last tick, start (microseconds)
    int32_t CLK_TIMER = 0;                // seconds left; 0: the time of day
    QString CLK_LABEL;                    // stored, not shown
    QPointer<QLabel> tf;
};
extern USERCLOCK uclock;
constexpr int16_t CLK_SHOW = 1, CLK_ELAPSED = 2, CLK_SOUNDS = 4, CLK_SECONDS = 8;

void SetClock(TCL_EXECUTE &ex, int16_t x, int16_t y, int16_t w, int16_t h, int16_t fsize, int16_t fgcol,
              int16_t bgcol, int16_t frcol, int16_t flag, int32_t timer, const QString &label);
// One tick when a second has passed since the last; returns CLK_END.
uint8_t ShowClock();
void StopClock();

// FADE p, v, ms: picture buffer p dissolves into the current view pixel by pixel in random order; variable v
// receives the share drawn (100 when complete).
void Fade(TCL_EXECUTE &ex, int16_t bn, int16_t bnum, double time, double ttime);

// The item styles of DEFINE ITEMTYPE (process-wide, never cleared).
struct ITEMTYPE {
    int16_t XPOS = 0, YPOS = 0, XSIZ = 0, YSIZ = 0;
    uint8_t TXT_FGCOL = 0, TXT_BGCOL = 0, TXT_SIZE = 0, FRM_FGCOL = 0, FRM_BGCOL = 0, STYLE = 0;
};
constexpr int NUM_ITEMTYPES = 16;
extern ITEMTYPE itemtype[NUM_ITEMTYPES];

// Their statements and values, registered with the control statements.
void clock_fade_statements(HandlerTable &t);
void clock_fade_second_keywords(SecondKeywordTable &t);
void clock_fade_values(ValueHandlerTable &t);
// The background pass: the clock's tick.
void clock_background();
// The end of a run: the pointer shown again.
void clock_fade_run_end();
