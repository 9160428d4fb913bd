// The array form of ANOVA without arrays: the index error.
ANOVA "", 0, 0, 0, 0, 0, 0
END
