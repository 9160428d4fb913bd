// A stand-in for the keyboard LCD panel's library: it opens any applet, reports a monochrome panel and
// appends every picture it is given (6880 bytes, one per dot) to the file that KOLV_FAKE_LCD_OUT names,
// so a test sees exactly what the panel would show. Built without LogiLcdUpdate (FAKE_LCD_WITHOUT_UPDATE)
// it is a library that lacks one of the entries the program calls.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {
constexpr int PICTURE_BYTES = 160 * 43;
uint8_t picture[PICTURE_BYTES];
bool pending = false;
} // namespace

extern "C" {

bool LogiLcdInit(const wchar_t *name, int type)
{
    return name && std::wcscmp(name, L"Kolvenrast") == 0 && type == 1;
}

bool LogiLcdIsConnected(int type)
{
    return type == 1 && !std::getenv("KOLV_FAKE_LCD_DISCONNECTED");
}

bool LogiLcdIsButtonPressed(int)
{
    return false;
}

bool LogiLcdMonoSetBackground(const uint8_t *bytes)
{
    for (int i = 0; i < PICTURE_BYTES; ++i)
        picture[i] = bytes[i];
    pending = true;
    return true;
}

#ifndef FAKE_LCD_WITHOUT_UPDATE
void LogiLcdUpdate()
{
    const char *out = std::getenv("KOLV_FAKE_LCD_OUT");
    if (!pending || !out)
        return;
    if (FILE *f = std::fopen(out, "ab")) {
        std::fwrite(picture, 1, PICTURE_BYTES, f);
        std::fclose(f);
    }
    pending = false;
}
#endif

void LogiLcdShutdown() {}
}
