// Eye-tracking maps (ETMAP): a gaze log turned into a scan path, a heat map or a pupil trace on the current
// screen or in script arrays.
#pragma once

#include <QString>

#include <cstdint>

class PlainGraph;

// The map of the log at path (mode 1 scan path, 2 heat map, 0 and 3 pupil trace; the other bits do not
// count): 0, or -1 the log cannot be opened, -2 .. -6 a setup check failed (see the .cpp).
int EtMaps(PlainGraph &view, int16_t mode, const QString &path, double par3, double sxs, double sys, double scale,
           double gsize, double mstart, double mslen, double mindur, double hmp, double fxl, double margin,
           double xoffs, double yoffs);
