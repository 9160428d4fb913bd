// The script path rule on files: with no base folder a "/" name stands as written; once DEFINE PATH sets
// one, every "/" name lies below it (even one whose first folder exists at the root, /tmp or /media),
// "/" alone is the base folder itself, "../" climbs one level from it and a plain name is as written.
NFORMAT = 1.0
DELFIL "/tmp/kolv-path-rule-probe.txt"
PRINT "no base: ", CHKFILE "/tmp", "\n"
DEFINE PATH "home"
FMAKEDIR "/tmp"
FMAKEDIR "/media"
FMAKEDIR "/kolv-sub"
OUTPUT "/tmp/kolv-path-rule-probe.txt"
SAVE "below the base"
CLOSE OUTPUT
OUTPUT "/media/clip.txt"
SAVE "clip"
CLOSE OUTPUT
PRINT "base: ", CHKFILE "/", " ", CHKFILE "/tmp/kolv-path-rule-probe.txt", " ", CHKFILE "/media/clip.txt", "\n"
DEFINE PATH "/kolv-sub"
OUTPUT "/in-sub.txt"
SAVE "in sub"
CLOSE OUTPUT
OUTPUT "../up.txt"
SAVE "one level up"
CLOSE OUTPUT
OUTPUT "plain.txt"
SAVE "as written"
CLOSE OUTPUT
PRINT "sub: ", CHKFILE "/in-sub.txt", " ", CHKFILE "../up.txt", " ", CHKFILE "/up.txt", " ", CHKFILE "", "\n"
DEFINE PATH ""
PRINT "no base again: ", CHKFILE "/tmp/kolv-path-rule-probe.txt", "\n"
END
