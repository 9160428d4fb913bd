// The analysis of variance of a fixed-effects between-subjects factorial design, from a text data file or
// from script arrays: the table (SOURCE, SS, df, MS, F, p, pe^2) goes to the print window, or, in the array
// form with a result array, into that array with the effect names in text items.
//
// Sums of squares follow the unweighted-means method: each cell enters through its mean, weighted by the
// harmonic mean cell size, so unequal cell sizes give the sums the printed note announces; with equal sizes
// this is the classic analysis. Everything is computed in double precision around the grand mean, so an
// added constant does not change the result.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class Statistics {
public:
    // ANOVA p$, a, b, c, v, t, r: a non-empty path analyses that data file (its header names the factors),
    // otherwise the script arrays. 0, or -1 for an argument error or an analysis that stopped.
    static int32_t DoAnova(const QString &path, int san1, int san2, int san3, int san4, int hnames, int danum);
    // The array form: factor arrays a (b and c may be 0), value array v, names from text item t (0: "A",
    // "B", "C"), result array r (0: print the table).
    static int32_t array_anova(int san1, int san2, int san3, int san4, int hnames, int danum);
};

// The file form as a command line: {program name, "-h", path}.
int32_t anova(int argc, char **argv);

namespace anova_detail {

// One observation: its level codes (one per factor) and its value.
struct Observation {
    std::vector<int64_t> levels;
    double value;
};

// One row of the result table. A mean square, F or p the design leaves undefined (no degrees of freedom
// for the effect, or none within cells) is NaN: printed as "-", stored as NaN in a result array.
struct EffectRow {
    std::vector<int> factors; // 0-based factor indexes, in order
    double ss = 0, ms = 0, f = 0, p = 0, pe2 = 0;
    int64_t df = 0;
};

struct Table {
    std::vector<EffectRow> effects; // in the table's order
    double ss_within = 0, ms_within = 0;
    int64_t df_within = 0;
    bool has_f = true;      // false when the within-cells df are 0
    bool equal_cells = true;
    double ss_total = 0;
    int64_t df_total = 0;
};

enum class Outcome { Ok, EmptyCell, TooLarge };
// Analyses the observations of `factors` factors. EmptyCell: `missing` names the first empty cell's level
// codes; TooLarge (more than 2^24 cells): `missing` holds the bytes the cells would take.
Outcome analyse(const std::vector<Observation> &obs, int factors, Table &t, std::vector<int64_t> &missing);

// The printed table for factor names (joined by " X ").
std::string format_table(const Table &t, const std::vector<std::string> &names);

// The effect order: by the number of factors among the first four, then by the mask (A, B, C, AB, AC, BC,
// ABC for three factors).
std::vector<uint32_t> effect_order(int factors);

} // namespace anova_detail
