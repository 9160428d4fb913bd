// Without the workbench's dialogs the platform answers the choosers, OK with the values as given: SBOX,
// USBOX and CHSET leave every variable as it was, each is reported with its corner, and the run goes on.
NFORMAT = 1.0
b3 = 2
b4 = 5
s1 = "port"
s2 = "subject"
SBOX "Port", 10, 10, 3, 1, 4, 5, -2
USBOX "Subjects", "/subjects", 10, 10, 2, 1, 3
CHSET 10, 10, 4, 0
PRINT b3, " ", b4, " ", s1, " ", s2, "\n"
SBOX "Port", 10, 10, 2, 1, 4, 5, 2
PRINT "not reached\n"
END
