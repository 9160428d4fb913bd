// Saving a definition before any was loaded ends the run.
SAVE DEF "/tmp/kolv-never-written.def"
END
