// A stereo WAV file into two arrays and written back unchanged from them.
DEFINE PATH "home"
NFORMAT = 1.0
RWAV "/recorder_wav.wav", 1, 2
PRINT a1[1], " ", a2[1], " ", a1[3], " ", a2[3], " ", a2[4], "\n"
WWAV "/recorder_wav_out.wav", 1, 2
END
