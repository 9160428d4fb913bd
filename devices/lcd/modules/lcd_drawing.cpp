// The module of the keyboard LCD panel (see lcd_panel.h, lcd_module.h). The picture is an ARGB32 image,
// which stores each dot as blue, green, red, alpha: a dot whose blue byte is above 100 is lit.
#include "devices/lcd/lcd_module.h"
#include "devices/lcd/lcd_panel.h"
#include "platform/module_entry.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <dlfcn.h>

#include <memory>

namespace {

// The panel type the program drives: monochrome.
constexpr int LCD_TYPE_MONO = 1;
constexpr int LIT_THRESHOLD = 100;

extern "C" {
using LogiLcdInit_fn = bool (*)(const wchar_t *friendlyName, int lcdType);
using LogiLcdIsConnected_fn = bool (*)(int lcdType);
using LogiLcdMonoSetBackground_fn = bool (*)(const uint8_t *monoBitmap);
using LogiLcdUpdate_fn = void (*)();
}

struct Library {
    void *handle = nullptr;
    LogiLcdInit_fn init = nullptr;
    LogiLcdIsConnected_fn isConnected = nullptr;
    LogiLcdMonoSetBackground_fn setBackground = nullptr;
    LogiLcdUpdate_fn update = nullptr;
};

Library lib;
bool lcd_init = false; // the applet was opened; stays set for the process
std::unique_ptr<QImage> mono_bitmap;
QByteArray last_picture;

// The library and the four entries the program calls; a library that lacks one counts as absent.
bool load_library()
{
    if (!lib.handle) {
        void *h = dlopen(LCD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!h)
            return false;
        lib.handle = h;
        lib.init = reinterpret_cast<LogiLcdInit_fn>(dlsym(h, "LogiLcdInit"));
        lib.isConnected = reinterpret_cast<LogiLcdIsConnected_fn>(dlsym(h, "LogiLcdIsConnected"));
        lib.setBackground = reinterpret_cast<LogiLcdMonoSetBackground_fn>(dlsym(h, "LogiLcdMonoSetBackground"));
        lib.update = reinterpret_cast<LogiLcdUpdate_fn>(dlsym(h, "LogiLcdUpdate"));
    }
    return lib.init && lib.isConnected && lib.setBackground && lib.update;
}

void create_context()
{
    mono_bitmap = std::make_unique<QImage>(LCD_WIDTH, LCD_HEIGHT, QImage::Format_ARGB32);
    mono_bitmap->fill(0);
}

void update_panel()
{
    QByteArray bytes(LCD_WIDTH * LCD_HEIGHT, '\0');
    for (int y = 0; y < LCD_HEIGHT; ++y) {
        const uchar *row = mono_bitmap->constScanLine(y);
        for (int x = 0; x < LCD_WIDTH; ++x)
            bytes[y * LCD_WIDTH + x] = char(row[x * 4] > LIT_THRESHOLD ? 255 : 0);
    }
    last_picture = bytes;
    lib.setBackground(reinterpret_cast<const uint8_t *>(bytes.constData()));
    lib.update();
}

// Every drawing statement draws with antialiasing off (y counts from the top edge), then shows the
// picture on the panel.
template <typename Draw>
int draw(Draw d)
{
    if (!lcd_init || !mono_bitmap)
        return 0;
    {
        QPainter p(mono_bitmap.get());
        p.setRenderHint(QPainter::Antialiasing, false);
        d(p);
    }
    update_panel();
    return 0;
}

int panel_init()
{
    if (!load_library())
        return 1;
    if (lcd_init) {
        create_context();
        return 0;
    }
    if (!lib.init(L"Kolvenrast", LCD_TYPE_MONO))
        return 1;
    if (!lib.isConnected(LCD_TYPE_MONO))
        return 1;
    create_context();
    lcd_init = true;
    return 0;
}

int panel_exit()
{
    mono_bitmap.reset();
    return 0;
}

int panel_clear()
{
    return draw([](QPainter &p) { p.fillRect(QRect(0, 0, LCD_WIDTH, LCD_HEIGHT), Qt::black); });
}

int panel_text(int16_t x, int16_t y, int16_t size, const QByteArray &utf8)
{
    return draw([&](QPainter &p) {
        const QString text = QString::fromUtf8(utf8);
        const int n = int(text.size());
        int yy = y;
        if (y == -1)
            yy = 0;
        else if (y == -2)
            yy = (43 - size) / 2;
        else if (y == -3)
            yy = 40 - size;
        const int w = int(n * 0.7 * size);
        int xx = x;
        if (x == -1)
            xx = 0;
        else if (x == -2)
            xx = 80 - w / 2;
        else if (x == -3)
            xx = 160 - w;
        p.fillRect(QRect(xx, yy, w, size + 1), Qt::black);
        // Fonts need the window system; without it only the box is cleared.
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || size <= 0)
            return;
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(size);
        font.setStyleStrategy(QFont::PreferAntialias);
        p.setFont(font);
        p.setPen(Qt::white);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.drawText(QRectF(xx, yy, LCD_WIDTH, size + 1), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    });
}

int panel_bar(int16_t x, int16_t y, int16_t width, int16_t height, int16_t position)
{
    return draw([&](QPainter &p) {
        int xx = x;
        if (x == -1)
            xx = std::max(0, 53 - width);
        else if (x == -2)
            xx = (160 - width) / 2;
        else if (x == -3)
            xx = 159 - width;
        if (xx < 0)
            xx = 0;
        if (xx + width > 160)
            xx = 160 - width;
        int yy = y;
        if (y == -1)
            yy = 14 - height;
        else if (y == -2)
            yy = (43 - height) / 2;
        else if (y == -3)
            yy = 42 - height;
        // The frame is stroked one dot wide through the dot centres, so it covers width + 1 dots across and
        // height + 1 down; the inside and the level are filled from the second dot on.
        p.fillRect(QRect(xx, yy, width + 1, 1), Qt::white);
        p.fillRect(QRect(xx, yy + height, width + 1, 1), Qt::white);
        p.fillRect(QRect(xx, yy, 1, height + 1), Qt::white);
        p.fillRect(QRect(xx + width, yy, 1, height + 1), Qt::white);
        if (width > 2 && height > 2)
            p.fillRect(QRect(xx + 1, yy + 1, width - 2, height - 2), Qt::black);
        if (position > 2 && position < width && height > 2)
            p.fillRect(QRect(xx + 1, yy + 1, position - 2, height - 2), Qt::white);
    });
}

class Panel final : public lcd_module::Panel {
public:
    int init() override { return panel_init(); }
    int exit() override { return panel_exit(); }
    int clear() override { return panel_clear(); }
    int text(int16_t x, int16_t y, int16_t size, const QByteArray &utf8) override { return panel_text(x, y, size, utf8); }
    int bar(int16_t x, int16_t y, int16_t width, int16_t height, int16_t position) override
    {
        return panel_bar(x, y, width, height, position);
    }
    QByteArray lastPicture() const override { return last_picture; }
};

Panel panel;

} // namespace

KOLV_MODULE_ENTRY(lcd, lcd_module::Panel, panel)
