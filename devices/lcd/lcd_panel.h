// The keyboard LCD panel: text and bars drawn into an off-screen picture of the panel's 160 x 43 dots,
// turned into one byte per dot and handed to the panel's library ("libLogitechLcd.so", loaded by name at
// every run start). A missing library or panel is not reported: the drawing statements then do nothing
// and G13 stays 0.
#pragma once

#include <QByteArray>

#include <cstdint>

constexpr int LCD_WIDTH = 160;
constexpr int LCD_HEIGHT = 43;
constexpr const char *LCD_LIBRARY = "libLogitechLcd.so";

// 0 when the panel is there (run start), 1 when not.
int LCD_Init();
int LCD_Exit();
int LCD_Clear();
int LCD_Text(int16_t x, int16_t y, int16_t size, const QByteArray &utf8);
int LCD_Bar(int16_t x, int16_t y, int16_t width, int16_t height, int16_t position);

// The 6880 bytes the panel was last given (tests).
QByteArray lcd_last_picture();
