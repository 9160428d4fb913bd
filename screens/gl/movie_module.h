// The movie module (libkolv_movies.so, screens/gl/modules/): the movie layer over Qt Multimedia, loaded when
// a script first opens a movie, and the capture devices' names the list controls show. Its calls are the
// movie layer's (screens/gl/movies.h), addressed by alias.
#pragma once

#include <QByteArrayView>
#include <QStringList>

#include <algorithm>
#include <cstdint>

class QImage;
class QWidget;

namespace movie_layer {

// How long opening a file may take before it counts as a file that cannot be played: a damaged or
// unreadable file must not hang the run. A station whose movies lie on slow storage, or a machine too
// busy to open one in that time, sets another bound in the environment variable below.
constexpr int OPEN_TIMEOUT_SECONDS = 15;
constexpr int OPEN_TIMEOUT_MAX_SECONDS = 3600;
constexpr const char *OPEN_TIMEOUT_VARIABLE = "KOLVENRAST_MOVIE_OPEN_SECONDS";

// The bound in seconds that a setting of that variable gives: a whole number from 1 to the maximum,
// written in decimal digits alone (leading zeros are only zeros, "010" is 10); anything else (a sign,
// a space, a unit, another base, a number out of range, nothing) keeps the default.
inline int open_timeout_seconds(QByteArrayView setting)
{
    if (setting.isEmpty())
        return OPEN_TIMEOUT_SECONDS;
    int seconds = 0;
    for (const char c : setting) {
        if (c < '0' || c > '9')
            return OPEN_TIMEOUT_SECONDS;
        // Past the maximum the number stays out of range however it goes on; capped before it overflows.
        seconds = std::min(seconds * 10 + (c - '0'), OPEN_TIMEOUT_MAX_SECONDS + 1);
    }
    return seconds >= 1 && seconds <= OPEN_TIMEOUT_MAX_SECONDS ? seconds : OPEN_TIMEOUT_SECONDS;
}

class PlayerModule {
public:
    virtual bool open(const QString &path, int alias, int &width, int &height, int64_t &lengthMs) = 0;
    virtual bool play(int alias, int x, int y, int w, int h, QWidget *window) = 0;
    virtual void stop(int alias) = 0;
    virtual bool isPlaying(int alias) = 0;
    virtual int64_t currentTime(int alias) = 0;
    virtual int64_t duration(int alias) = 0;
    virtual void setTime(int alias, double ms) = 0;
    virtual void setRate(int alias, double rate) = 0;
    // Closes every alias and forgets the rate (the end of a run).
    virtual void closeAll() = 0;
    // The picture a movie's view shows now (null when the widget is no movie view or shows nothing).
    virtual QImage picture(QWidget *view) = 0;
    // The names of the cameras (video) or of the sound inputs the media framework finds.
    virtual QStringList captureDevices(bool video) = 0;

protected:
    ~PlayerModule() = default;
};

} // namespace movie_layer
