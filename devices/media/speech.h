// Speech: a text synthesised by espeak-ng (English voice) and played on the default output device on a
// stream of its own, beside the sound routines' stream.
#pragma once

#include <QString>

#include <cstdint>

namespace speech {
// Starts speaking the text (a text still being spoken stops first); 0, or the synthesiser's or the
// device's error code. Without an output device nothing is heard and the result is 0.
int32_t W32Speak(const QString &text);
// Whether speech is still being played.
bool speaking();
// Stops speaking (the end of a run).
void stop();
} // namespace speech
