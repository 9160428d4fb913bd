// The movie module (libkolv_movies.so, screens/gl/modules/): the movie layer over Qt Multimedia, loaded when
// a script first opens a movie, and the capture devices' names the list controls show. Its calls are the
// movie layer's (screens/gl/movies.h), addressed by alias.
#pragma once

#include <QStringList>

#include <cstdint>

class QImage;
class QWidget;

namespace movie_layer {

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
