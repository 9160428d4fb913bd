// The engine's fixed limits, named once. Script variable numbers are 1-based in scripts and 0-based here.
#pragma once

#include <cstdint>

constexpr int NUM_BUFFERS = 1000;     // numeric variables BUFF1..BUFF1000 (and their alias storage)
constexpr int NUM_SBUFFERS = 100;     // string variables SBUFF1..SBUFF100 (and their alias storage)
constexpr int NUM_ABUFFERS = 100;     // arrays ABUFF1..ABUFF100 (and their alias storage)
constexpr int NUM_DTEXT = 512;        // weighted text items
constexpr int NUM_GRAPHS = 32;        // online strip charts (1..16) and value displays (17..32)
constexpr int NUM_TIMERS = 8;         // script timers
constexpr int NUM_AUTOVARS = 64;      // automatic variables
constexpr int NUM_TWINDOWS = 4;       // copy windows of the screen
constexpr int NUM_STABLES = 4;        // string tables
constexpr int NUM_SOUNDS = 32;        // sound slots
constexpr uint32_t PBUFF_SIZE = 1000000; // bytes of the program buffer
constexpr int NUM_STRINGS = 2000;     // string constants of one compiled program
constexpr int LINE_LIST_SIZE = 10000; // lines whose code position the classic line table keeps
constexpr int BGPASS_INTERVAL = 256;  // statements between two background passes of the main loop
constexpr int BG_TIMER_MS = 10;       // the repeating background timer
constexpr int XLS_MAX_ROW = 65535;    // rows of a spreadsheet (both kinds)
constexpr int XLS_MAX_COL = 256;      // columns of a .xls sheet
constexpr int XLSX_MAX_COL = 8192;    // columns of a .xlsx sheet
