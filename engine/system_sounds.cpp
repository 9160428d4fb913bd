/*
 * Turns a sound code into a name by table position and passes that name to the platform's player.
 */
#include "engine/system_sounds.h"

#include "platform/Platform.h"

QString system_sound_name(int16_t code)
{
    static const char *const names[] = {"Hero", "Incorrect", "Morse", "Submarine", "Purr", "Correct",
                                        "Glass", "Sosumi", "Boing", "Basso", "Attractor", "Bloop",
                                        "Tink", "Rest", "Pop", "Ping"};
    // Adding 16 maps -16 to index 0 and -1 to index 15, so the test keeps the index inside the
    // table.
    if (code >= -16 && code <= -1)
        return QString::fromLatin1(names[code + 16]);
    return QStringLiteral("Frog");
}

void play_system_sound(int16_t code, double volumePercent)
{
    platform::current().playSound(system_sound_name(code), volumePercent);
}
