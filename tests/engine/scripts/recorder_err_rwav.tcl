// A mono WAV file is refused with an array error.
DEFINE PATH "home"
RWAV "/recorder_err_rwav.wav", 1, 2
END
