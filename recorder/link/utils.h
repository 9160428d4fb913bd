// Small services of the recorder layer that the recorder Parts, the interpreter and the editors share:
// error-code alerts, named sounds, time texts, folder listings and the logarithmic scale of the SPIL
// machine. The number form, the millisecond time text, the numeric name order, the script path rule and
// the include path rule are the engine's (string_functions.h, paths.h) and serve here as they are.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace Utils {
// Alert titled "Error:" with "Error Code: %d".
void ShowCode(int32_t code);
// Plays a named sound by code (-16 "Hero" .. -1 "Ping", any other code "Frog"; the engine's table).
void PlaySoundA(int32_t code, double volume);
} // namespace Utils

namespace ZDUtils {
// Appends the entries of folder (through the path rule) that contain match (all for an empty match) in
// numeric name order; 1, or 0 when the path is not an existing folder.
int GetDirEntries(const QString &folder, const QString &match, QStringList &out);
} // namespace ZDUtils

// The recorder's waits (the identification, the clock and the definition upload, the card read, the end
// of the online stream) keep a running script within reach of the stop chord, as its own waits do: a turn
// serves the windows once a second and asks for the chord by the clock shared with those waits (every
// tenth of a second). A chord seen marks the run stopped; the exchange then gives up at its next safe
// point, before it sends the recorder anything more, so the recorder and the files stay as a stop between
// two statements leaves them. Outside a run they are plain sleeps.
// One turn: true when the running script is stopping (the chord, or an error already raised).
bool recorder_wait_turn();
// Waits ms milliseconds in short sleeps with a turn between them; true when the run is stopping (the
// wait then ends at once).
bool recorder_wait_ms(int ms);
// True while the running script is stopping: its recorder exchanges send nothing more and tell no
// failure of their own (the stop is the run's last word).
bool run_stopping();

// An alert that asks whether to try again (its first button: again), and the stop of a running script:
// the stop answers it. It is not shown once the run is stopping (an attempt given up for the stop is no
// failure to ask about), and an alert that the stop chord closed (as cancelled) tries nothing again,
// whichever button the closing chose. Every loop that asks again after an alert asks through this.
enum class RetryAnswer { Again, GiveUp, Stopped };
RetryAnswer ask_to_retry(const QString &title, const QString &text, const QStringList &buttons, int giveUp);

void CShowCode(int32_t code);
// Plays "Frog" once (the count is not used).
void BeepN(int count);
// 1.0 when bit 15 of flags is set, else 0.
double GetAudioLevel(int32_t flags);
// The program folder with name appended.
QString Get_BundlePath(const QString &name);
// Milliseconds of a time text "hh:mm:ss:mmm" (any single separators).
int32_t _hmstms(const QString &text);
// The logarithmic scale 0 .. 200 of an unsigned value.
uint32_t logtrans(uint32_t a);
// Stubs kept for scripts that read them.
inline void cpu_info_start() {}
inline void cpu_info_stop() {}
inline int32_t cpu_info_get() { return 0; }
