// A definition file that is not there ends the run.
LOAD DEF "/tmp/kolv-no-such-folder/none.def"
END
