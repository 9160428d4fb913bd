// What the script engine uses of the analysis routines: statistics slots, item pools, running functions,
// filters, spectra, histograms, analysis of variance and the time-frequency analysis. The analysis
// subsystem installs its implementation at start-up; until then every call answers 0 or the empty text
// and changes nothing.
#pragma once

#include <QString>

#include <cstdint>

class AnalysisServices {
public:
    virtual ~AnalysisServices() = default;

    // Statistics of a slot: a pattern with bit 15 set (a script argument -k) names computed slot k,
    // otherwise online channel 1 to 80.
    virtual double GetAvg(uint16_t) { return 0; }
    virtual double GetStd(uint16_t) { return 0; }
    virtual double GetTnd(uint16_t) { return 0; }
    virtual double GetInt(uint16_t) { return 0; }
    virtual double GetMed(uint16_t) { return 0; }
    virtual double GetCMAX(uint16_t) { return 0; }
    virtual double GetCMIN(uint16_t) { return 0; }
    // Adds a value (or, for a negative slot, an array) to a computed statistics slot; clears one.
    virtual void addstat(int16_t, double) {}
    virtual void ResetStats1(int16_t) {}

    // One step of a running function (moving average, high-pass, median, standard deviation).
    virtual double DoFunc(int32_t, double, double, double) { return 0; }

    // Filters and array transforms; each returns 0 or a negative error number.
    virtual int32_t cfirpar(QChar, double, double, double, int16_t, int16_t) { return 0; }
    virtual int32_t SetUpFIR(int16_t, int16_t, int16_t, int16_t, int16_t) { return 0; }
    virtual int32_t DoArrayFIR(int16_t, int16_t, int16_t) { return 0; }
    virtual int32_t DoFFT(int16_t, int16_t) { return 0; }
    virtual int32_t DoALP(int16_t, int16_t) { return 0; }
    virtual int32_t DoAHP(int16_t, int16_t) { return 0; }
    virtual int32_t DoAABS(int16_t) { return 0; }
    virtual int32_t DoAMC(int16_t, int16_t, int16_t, int32_t) { return 0; }
    virtual int32_t DoAMT(int16_t, int16_t, int32_t) { return 0; }
    virtual int32_t DetectHR(int16_t, int16_t, double, int32_t) { return 0; }
    virtual int32_t CalcHist(int16_t, int16_t, int16_t, int16_t) { return 0; }
    virtual int32_t DoAnova(const QString &, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) { return 0; }
    virtual int32_t dftft_dispatch(int16_t, int16_t) { return 0; }
};

// The installed services; the base class until the analysis subsystem installs its own.
AnalysisServices &analysisServices();
// Installs s (none: back to the base class). The caller keeps s alive while it is installed.
void setAnalysisServices(AnalysisServices *s);
