// The analysis of variance of a data file: the printed table, byte for byte.
ANOVA "analysis_anova_group.dat", 0, 0, 0, 0, 0, 0
END
