// The value functions of the engine's own state: variables read by number, array and string elements,
// mathematics, text, time, screen sizes, the user record and the array sums.
#include "engine/convert.h"
#include "engine/random.h"
#include "engine/string_functions.h"
#include "engine/value_functions.h"
#include "engine/value_services.h"

#include "engine/timebase.h"

#include <QByteArray>

#include <cmath>
#include <cstdlib>

namespace {

double indexError(TCL_EXECUTE &ex)
{
    ex.fail(RT_INDEX_ERROR);
    return 0;
}

// BUFF[n]. The number is checked in full: a number that only wraps into 1..1000 as a 16-bit value
// (65537) is an index error, not another variable.
double buffByNumber(TCL_EXECUTE &ex, PC_P &ic)
{
    const int64_t n = trunc32(ex.getnum(ic));
    if (ex.rterror)
        return 0;
    if (n < 1 || n > NUM_BUFFERS)
        return indexError(ex);
    return buffers[n - 1];
}

// Element i of an array: 0 the write position, -1 the size, -2 the flags, 1..SIZE the elements.
double arrayElement(TCL_EXECUTE &ex, PC_P &ic, ABUFF *table)
{
    const uint16_t k = ex.rd16(ic);
    const int32_t i = trunc32(ex.getnum(ic));
    if (ex.rterror)
        return 0;
    if (k >= NUM_ABUFFERS)
        return indexError(ex);
    const ABUFF &a = table[k];
    switch (i) {
    case 0: return a.CPOS;
    case -1: return a.SIZE;
    case -2: return a.FLAGS;
    default:
        if (i < 1 || uint32_t(i) > a.SIZE || !a.ADRESS)
            return indexError(ex);
        return a.ADRESS[i - 1];
    }
}

// Character i of a string: 0 gives the length, 1..length the character code at i-1; a fraction between
// 0 and 1 (or any other value) is an index error.
double stringElement(TCL_EXECUTE &ex, PC_P &ic, const QString *table)
{
    const uint16_t k = ex.rd16(ic);
    const double i = ex.getnum(ic);
    if (ex.rterror)
        return 0;
    if (k >= NUM_SBUFFERS)
        return indexError(ex);
    const QString &s = table[k];
    if (i == 0)
        return double(s.size());
    if (!(i >= 1 && i <= double(s.size())))
        return indexError(ex);
    return s.at(trunc32(i - 1)).unicode();
}

double fnSTRNUM(TCL_EXECUTE &ex, PC_P &ic)
{
    QString s = ex.getstr(ic);
    if (number_delim == u',')
        s.replace(u',', u'.');
    return leadingNumber(s);
}

// Hexadecimal with leading blanks, a sign and a 0x prefix, as an unsigned 64-bit number (saturating).
double fnHSTRNUM(TCL_EXECUTE &ex, PC_P &ic)
{
    const QByteArray text = ex.getstr(ic).toLatin1();
    return double(std::strtoull(text.constData(), nullptr, 16));
}

// The position of the second text in the first, -1 when it does not occur; an empty second text is
// never found (scripts test INSTR against -1 to see whether a field was given).
double fnINSTR(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString hay = ex.getstr(ic);
    const QString needle = ex.getstr(ic);
    if (needle.isEmpty())
        return -1;
    return double(hay.indexOf(needle));
}

template <double (*F)(double)>
double math(TCL_EXECUTE &ex, PC_P &ic)
{
    return F(ex.getnum(ic));
}
double sin_(double v) { return std::sin(v); }
double cos_(double v) { return std::cos(v); }
double tan_(double v) { return std::tan(v); }
double asin_(double v) { return std::asin(v); }
double log_(double v) { return std::log(v); }
double log10_(double v) { return std::log10(v); }
double floor_(double v) { return std::floor(v); }
double ceil_(double v) { return std::ceil(v); }
double fabs_(double v) { return std::fabs(v); }
double sqrt_(double v) { return std::sqrt(v); }

// RAND wraps its argument into 16 bits: above 32767 it turns negative and refills the urn.
double fnRAND(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (ex.rterror)
        return 0;
    return myRandom(int16_t(trunc32(n)));
}

double fnDWEIGHT(TCL_EXECUTE &ex, PC_P &ic)
{
    const int32_t n = trunc32(ex.getnum(ic));
    if (ex.rterror)
        return 0;
    if (n < 1 || n > NUM_DTEXT)
        return indexError(ex);
    return dtext[n - 1].weight;
}

// SUMM and PWR: the sum and the sum of absolute values of an array's elements, in index order.
template <bool absolute>
double arraySum(TCL_EXECUTE &ex, PC_P &ic)
{
    const uint16_t k = ex.rd16(ic);
    if (ex.rterror)
        return 0;
    if (k >= NUM_ABUFFERS || abuffers[k].SIZE == 0 || !abuffers[k].ADRESS)
        return indexError(ex);
    double sum = 0;
    const ABUFF &a = abuffers[k];
    for (uint32_t i = 0; i < a.SIZE; ++i)
        sum += absolute ? std::fabs(a.ADRESS[i]) : a.ADRESS[i];
    return sum;
}

// The row and column operands of a cell function (1-based); false when they fail or lie outside a sheet
// of max_col columns (RT_RANGE_ERROR).
bool read_cell(TCL_EXECUTE &ex, PC_P &ic, int max_col, double &r, double &c)
{
    r = ex.getnum(ic);
    c = ex.getnum(ic);
    if (ex.rterror)
        return false;
    if (!(r >= 1 && r <= XLS_MAX_ROW && c >= 1 && c <= max_col)) {
        ex.fail(RT_RANGE_ERROR);
        return false;
    }
    return true;
}

// XLSD: a cell of the current sheet.
double fnXLSD(TCL_EXECUTE &ex, PC_P &ic)
{
    double r = 0, c = 0;
    if (!read_cell(ex, ic, XLS_MAX_COL, r, c))
        return 0;
    return valueServices().xls_dget(trunc32(r - 1), trunc32(c - 1));
}

// XLSXD: the .xlsx layer holds no workbook; the cell range is still checked.
double fnXLSXD(TCL_EXECUTE &ex, PC_P &ic)
{
    double r = 0, c = 0;
    read_cell(ex, ic, XLSX_MAX_COL, r, c);
    return 0;
}

double fnCHKFILE(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    if (ex.rterror)
        return 0;
    return TCL_EXECUTE::ChkFile(ex.ConstructPath(name)) ? 1 : 0;
}

// SOUND(n): slot 1..32 plays, or with 0 the generated or recorded stream; other numbers never play.
double fnSOUND(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t n = trunc16(ex.getnum(ic));
    if (ex.rterror)
        return 0;
    return n >= 0 && n <= NUM_SOUNDS && engine_queries().soundPlaying(n) ? 1 : 0;
}

// The refresh rate (operation 1) and the other operations of the display timing, on the screen of the
// current view.
double fnSCRNFREQ(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t n = trunc16(ex.getnum(ic));
    if (ex.rterror)
        return 0;
    const uint16_t screen = ex.glview && ex.glview == ex.glview2 ? 2 : 1;
    return engine_queries().getvbl(uint16_t(n), screen);
}

// Whether the movie in slot 0 or 2 of the current view plays; no view, no movie.
template <uint16_t slot>
double moviePlaying(TCL_EXECUTE &ex, PC_P &)
{
    return ex.glview && engine_queries().moviePlaying(ex.glview, slot) ? 1 : 0;
}

double fnAUTO(TCL_EXECUTE &ex, PC_P &ic)
{
    const uint16_t i = ex.rd16(ic);
    if (ex.rterror)
        return 0;
    return ex.GetAuto(int16_t(i));
}

} // namespace

void register_engine_value_functions(ValueHandlerTable &t)
{
    t[I_BUFF_BUFF_A] = buffByNumber;
    t[I_ABUFF_A] = [](TCL_EXECUTE &ex, PC_P &ic) { return arrayElement(ex, ic, abuffers); };
    t[I_AABUFF_A] = [](TCL_EXECUTE &ex, PC_P &ic) { return arrayElement(ex, ic, aabuffers); };
    t[I_SBUFF_G] = [](TCL_EXECUTE &ex, PC_P &ic) { return stringElement(ex, ic, sbuffers); };
    t[I_SBUFF_GA] = [](TCL_EXECUTE &ex, PC_P &ic) { return stringElement(ex, ic, sbuffersa); };

    t[I_SIN_A] = math<sin_>;
    t[I_COS_A] = math<cos_>;
    t[I_TAN_A] = math<tan_>;
    t[I_ASIN_A] = math<asin_>;
    t[I_LOG_A] = math<log_>;
    t[I_LOGN_A] = math<log10_>;
    t[I_FLOOR_A] = math<floor_>;
    t[I_CEIL_A] = math<ceil_>;
    t[I_ABS_A] = math<fabs_>;
    t[I_SQRT_A] = math<sqrt_>;
    t[I_RAND_A] = fnRAND;

    t[I_STRNUM_A] = fnSTRNUM;
    t[I_HSTRNUM_A] = fnHSTRNUM;
    t[I_INSTR_A] = fnINSTR;

    t[I_TIME_A] = [](TCL_EXECUTE &, PC_P &) { return GetMs() - RelTime; };
    t[I_STIME_A] = [](TCL_EXECUTE &, PC_P &) { return GetMs() - std::trunc(StartTime); };
    t[I_UTIME_A] = [](TCL_EXECUTE &, PC_P &) { return GetUs(); };
    t[I_TTIME_A] = [](TCL_EXECUTE &, PC_P &) { return double(TTime); };
    t[I_TKEY_A] = [](TCL_EXECUTE &, PC_P &) { return double(TKey); };
    t[I_RTIME_A] = [](TCL_EXECUTE &, PC_P &) { return double(IOTime); };

    t[I_WIN32_A] = [](TCL_EXECUTE &, PC_P &) { return 1.0; };
    t[I_SCRNXS_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(ex.scrnxs); };
    t[I_SCRNYS_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(ex.scrnys); };
    t[I_SCRNXS2_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(ex.scrnxs2); };
    t[I_SCRNYS2_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(ex.scrnys2); };
    t[I_SCRNXSMM_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(ex.scrnxs1_mm); };
    t[I_SCRNYSMM_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(ex.scrnys1_mm); };
    t[I_SCRNXS2MM_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(ex.scrnxs2_mm); };
    t[I_SCRNYS2MM_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(ex.scrnys2_mm); };
    t[I_SCRNUM_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(ex.numscreens); };
    t[I_WEIGHT_A] = [](TCL_EXECUTE &, PC_P &) { return weight; };
    t[I_DWEIGHT_A] = fnDWEIGHT;
    t[I_AGE_A] = [](TCL_EXECUTE &, PC_P &) { return userinfo.age; };
    t[I_GENDER_A] = [](TCL_EXECUTE &, PC_P &) { return userinfo.gender; };
    t[I_SCHOOL_A] = [](TCL_EXECUTE &, PC_P &) { return userinfo.school; };
    t[I_G13_A] = [](TCL_EXECUTE &, PC_P &) { return lcd_present ? 1.0 : 0.0; };
    t[I_AUTO_A] = fnAUTO;

    // The beat flag: the online detectors set it, scripts read it and clear it with RTRIG = 0.
    t[I_RTRIG_A] = [](TCL_EXECUTE &, PC_P &) { return rtrigger; };
    t[I_ZDD_CURS_A] = [](TCL_EXECUTE &, PC_P &) { return sysvars[SV_ZDD_CURS]; };
    t[I_ZDD_SUCC_A] = [](TCL_EXECUTE &, PC_P &) { return double(loadflag); };
    t[I_SOUND_A] = fnSOUND;
    t[I_SCRNF_A] = fnSCRNFREQ;
    t[I_MOVIE_A] = moviePlaying<0>;
    t[I_MOVIE2_A] = moviePlaying<2>;

    t[I_CHKKEY_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(ex.ChkKey()); };
    t[I_CHKFILE_A] = fnCHKFILE;

    t[I_XLSD_A] = fnXLSD;
    t[I_XLSMR_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().xls_getrows()); };
    t[I_XLSMC_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().xls_getcols()); };
    t[I_XLSMS_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().xls_getsheets()); };
    t[I_XLSXD_A] = fnXLSXD;
    t[I_XLSXMR_A] = [](TCL_EXECUTE &, PC_P &) { return 0.0; };
    t[I_XLSXMC_A] = [](TCL_EXECUTE &, PC_P &) { return 0.0; };
    t[I_XLSXMS_A] = [](TCL_EXECUTE &, PC_P &) { return 0.0; };

    t[I_SUMMABF_A] = arraySum<false>;
    t[I_PWRABF_A] = arraySum<true>;
}
