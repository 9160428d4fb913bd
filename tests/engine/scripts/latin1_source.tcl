// A script that is not UTF-8 is read as Latin-1: café and naïve.
s1 = "café"
PRINT s1, " ", "naïve", "\n"
END
