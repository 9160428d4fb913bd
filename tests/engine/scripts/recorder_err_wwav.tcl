// Writing a WAV file before any was read is an array error.
SET ALEN a1, 4
SET ALEN a2, 4
WWAV "/tmp/kolv-never-written.wav", 1, 2
END
