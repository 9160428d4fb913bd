// The keyboard LCD panel (see lcd_panel.h): the drawing lives in the LCD module, which brings Qt's GUI
// library. At a run start the panel's library is looked for first; only when it is there is the module
// loaded, so every run without a panel (the usual case) costs one library lookup, as before.
#include "devices/lcd/lcd_panel.h"

#include "devices/lcd/lcd_module.h"
#include "platform/module.h"

#include <dlfcn.h>

namespace {

lcd_module::Panel *panel()
{
    return module::if_loaded<lcd_module::Panel>("lcd");
}

} // namespace

int LCD_Init()
{
    if (!panel()) {
        // The module opens the library again and gets this same handle; it stays open for the process.
        if (!dlopen(LCD_LIBRARY, RTLD_NOW | RTLD_LOCAL))
            return 1;
        if (!module::get<lcd_module::Panel>("lcd"))
            return 1;
    }
    return panel()->init();
}

int LCD_Exit()
{
    return panel() ? panel()->exit() : 0;
}

int LCD_Clear()
{
    return panel() ? panel()->clear() : 0;
}

int LCD_Text(int16_t x, int16_t y, int16_t size, const QByteArray &utf8)
{
    return panel() ? panel()->text(x, y, size, utf8) : 0;
}

int LCD_Bar(int16_t x, int16_t y, int16_t width, int16_t height, int16_t position)
{
    return panel() ? panel()->bar(x, y, width, height, position) : 0;
}

QByteArray lcd_last_picture()
{
    return panel() ? panel()->lastPicture() : QByteArray();
}
