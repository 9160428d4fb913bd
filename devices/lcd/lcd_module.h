// The LCD module (libkolv_lcd.so, devices/lcd/modules/): the panel's picture drawn with Qt's painter and
// fonts, and handed to the panel's library. Loaded at a run start only when the panel's library is there,
// so a program without a panel never loads Qt's GUI library for it. The functions are those of lcd_panel.h.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace lcd_module {

class Panel {
public:
    virtual int init() = 0;
    virtual int exit() = 0;
    virtual int clear() = 0;
    virtual int text(int16_t x, int16_t y, int16_t size, const QByteArray &utf8) = 0;
    virtual int bar(int16_t x, int16_t y, int16_t width, int16_t height, int16_t position) = 0;
    virtual QByteArray lastPicture() const = 0;

protected:
    ~Panel() = default;
};

} // namespace lcd_module
