// Recording session with the simulated recorder.
//
// The session: a first line in the print window says that the card recording and online acquisition
// are starting, which takes about six seconds; the definition file recording.def goes to the recorder
// and the card recording starts; online acquisition shows the two channels live (a strip chart of each
// and a value display of the EKG) for ten seconds and writes them into the run's online recording;
// then online acquisition and the recording stop, the recording on the recorder's memory card is
// copied into the run's card file, and the online recording opens in the recording viewer. (The
// simulator's card holds a test pattern rather than a recording; the card copy of a real recorder opens
// the same way, with LOAD ZDDFILE and the card file's name.) Every run keeps its own files beside this
// script: session_1_online.zdd and session_1_card.zdd for the first run, session_2_online.zdd and
// session_2_card.zdd for the next, so that a run never writes over an earlier run's recordings. A
// recorder that stops answering during online acquisition, or while its card is copied, is told once
// acquisition has ended, and so is an online stream that ended before the stop (a network that blinked,
// even when the recorder answers again at once, or a recorder that fell silent behind a network bridge
// whose link stayed up: the online recording breaks off there); what came online opens in the viewer
// all the same. A run in which nothing came online says so and opens no
// viewer.
//
// Start the simulated recorder first, in a terminal of its own:
//     build/bin/recsim --card 20000 --frame-rate 100
// It sends 100 online frames a second, the rate recording.def asks the recorder for, so the online
// recording is as long as the session. It prints the port to name, for example /dev/pts/5, and serves until you press Ctrl+D there.
// Write that name between the quotes of the line  port = ""  below, then run this script:
//     build/bin/tclrun examples/recording_session.tcl
// or open it in the workbench and choose Script > Run. In the workbench the line may stay empty: the
// script then uses the port chosen in Recorder > Port (for recsim --tcp, its TCP entry). A port named
// here holds for this run only: the Recorder menu keeps the port chosen there.
//
// Expressions run strictly from left to right, and a literal number followed by a blank ends the
// expression ("b2 = 2 * 21" stores 2): the conditions below end with their number for that reason.

port = ""             // the recorder's port ("" = the one chosen in the workbench's Recorder menu)
seconds = 10          // how long online acquisition runs
viewtime = 60         // how long the viewer stays at most, in seconds (a key ends it sooner)
NFORMAT = 1,0         // numbers are printed without decimals (the comma keeps later scripts' decimal comma)

// The recorder takes some six seconds to start the card recording and online acquisition before the
// live display moves: the print window says first what is going on. The start holds the workbench
// while it talks to the recorder, so the script waits a moment for the window to show the line.
PRINT "Starting the card recording and online acquisition: this takes about six seconds.\n"
TICKS 500

// This run's files: the first run number whose online recording is not there yet.
session = 1
:freename
onlinefile = "session_" + NUMSTR("%.0f", session) + "_online.zdd"
IFEQ CHKFILE onlinefile GOTO :named
session = session + 1
GOTO :freename
:named
cardfile = "session_" + NUMSTR("%.0f", session) + "_card.zdd"
// Frames that came online (none until acquisition runs).
frames = 0

// The definition: which channels the recorder samples and how (see recording.def).
LOAD DEF "recording.def"
IF port = "" GOTO :portset
// Port 1 of the recorder: its name, the baud index (4 = 115200) and the flags.
SET SPORT port, 4, 0
:portset

// Start the card recording; the definition file is sent to the recorder first. ZDDRC holds the
// recorder's answer: 0 when it started, 1 when no recorder answered or its link went as it took the
// start, 2 when the recorder is recording already, 4 when the definition did not reach the recorder whole
// (its link went during the upload, or it stopped answering there).
START REC "recording.def", 0
// A run's end never stops the recorder: a session stopped early (the stop chord in the workbench,
// Ctrl+C under tclrun) leaves its recording going. That recording is stopped, and this one started.
IF ZDDRC != 2 GOTO :started
PRINT "The recorder is still recording (a session stopped early leaves its recording going): stopping that recording first.\n"
STOP REC
START REC "recording.def", 0
:started
IF ZDDRC != 0 GOTO :norecorder

// ---- Online acquisition with a live display ----
SET SCREEN 800, 600, -1, 0, "Recording session"
NEW SCREEN
CLR SCREEN 7
TEXT "Online: EKG and PULSE", 20, 30, 18, 0, 7
// Strip charts: x, y, width, height, frame colour, background, curve colour, label, period in
// microseconds (0: a point whenever new data arrive), y range min and max, label width (the strip at
// the chart's left that holds its y labels), y ticks and their colour, x ticks and their colour, flags, (unused),
// chart slot 1 to 16, source (an online channel).
// The curves are bright on a black chart, as in the viewer below: colour 39 is a bright cyan, 55 a
// bright yellow (the colour table's shades run dark to bright: 8 to 15 red, 16 to 23 green, 24 to 31
// blue, 32 to 39 cyan, 48 to 55 yellow; 0 is black, 7 white).
NGRAPH 20, 50, 560, 200, 0, 0, 39, "EKG", 0, 0, 32767, 60, 4, 3, 0, 0, 0, 0, 1, 1
NGRAPH 20, 270, 560, 200, 0, 0, 55, "PULSE", 0, 0, 65535, 60, 4, 3, 0, 0, 0, 0, 2, 2
// A value display: x, y, width, height, colour, background, frame colour, period in ms, text size,
// format (a number and the channel's unit), display slot 1 to 16, source (an online channel).
VALUE 600, 120, 180, 40, 0, 7, 0, 250, 20, "%6.0f %s", 1, 1
// The online recording: a file name ending in .zdd (a folder would get a file named after USERID).
DEFINE ZDATH onlinefile
// Start online acquisition of two channels, 1 and 2; the negative rate also writes the online recording.
START ONL -1, 2, 1, 2
// NUM counts a channel's samples in 16 bits and starts again at 0 after 65535 (at 100 frames a second
// after some eleven minutes): looked at every 100 ms, each new start is counted, so that the count of
// frames holds for a session of any length.
wraps = 0
last = 0
TIME = 0
:acquire
TICKS 100
now = NUM[1]
IF now < last
wraps = wraps + 1
last = now
IF TIME < seconds * 1000 GOTO :acquire
STOP ONL
// STOP ONL's ZDDRC: 1 when the online stream ended before the stop (here: the recorder's link went
// during online acquisition, whatever answers on the port now, or the recorder sent nothing for the last
// 2 seconds before the stop), 0 when it ran to the stop.
streamlost = ZDDRC
STOP GRAPH 0
now = NUM[1]
IF now < last
wraps = wraps + 1
frames = wraps*65536+now
STOP REC
PRINT "Online frames: ", frames, "\n"
IF streamlost = 0 GOTO :streamwhole
PRINT "The online stream ended before the stop (ZDDRC 1 after STOP ONL: the recorder's link went, or the recorder fell silent, during online acquisition): the online recording breaks off after ", frames, " frames.\n"
:streamwhole
// STOP REC asks the recorder first: ZDDRC 1 when it no longer answers (it went silent or its link went
// during online acquisition). What came online is in the online recording all the same.
IF ZDDRC != 0 GOTO :lost

// ---- Copy the card ----
// The variable's number (100 = b100) receives the progress, then the file's length or a negative
// error code.
CLR SCREEN 7
TEXT "Copying the card...", 20, 40, 18, 0, 7
FLUSHSCRN 7
RCARD cardfile, 100
IFMI b100 GOTO :nocard
PRINT "Card copied: ", b100, " bytes into ", cardfile, "\n"

:viewer
// Nothing online (acquisition did not start, or the recorder sent no frame): nothing to show.
IF frames = 0 GOTO :nothing

// ---- The recording in the viewer ----
// LOAD ZDDFILE reads a recording (a raw one is sorted into channels first); ZDDGRAPH lays out
// a viewer panel: title, x, y, width, height, colour, background, then nine values (tick colour, x
// ticks, y ticks, y min, y max, flags, window start in ms, window length in s, panel 1 to 16), the
// number of curves (recorded channels; negative: script arrays) and for each curve its channel and
// colour. The panel's colour fills its plot (black here) and its background outlines it. A panel of
// recorded channels takes its display settings from its first channel (the range button, grid and
// automatic range of the panel's header act on them): ZDD_YSCL sets that channel's range, 0 to 20000
// mV here, which holds both curves (the simulator's ramps reach 7000 mV on EKG and 16000 mV on PULSE
// in ten seconds). The recording's length (ZDD_MXMS) is read from the recording itself.
LOAD ZDDFILE onlinefile
PRINT "Recording: ", ZDD_CHNS, " channels, ", ZDD_MXMS, " ms in ", onlinefile, "\n"
ZDD_YSCL[1] = 20000
CLR SCREEN 7
ZDDGRAPH onlinefile, 20, 20, 760, 540, 0, 7, 3, 0, 0, 0, 20000, 0, 0, seconds, 1, 2, 1, 39, 2, 55
TEXT "Press a key to end (the panel's buttons rescale and move the window meanwhile).", 20, 590, 14, 0, 7
FLUSH
TIME = 0
:look
// CHKKEY gives a key's code, and 1 for a mouse click: clicks on the panel's buttons do not end the wait.
pressed = CHKKEY
IF pressed > 1 GOTO :done
TICKS 20
IF TIME < viewtime * 1000 GOTO :look
GOTO :done

:norecorder
IF ZDDRC = 1 GOTO :silent
IF ZDDRC = 2 GOTO :busy
// ZDDRC 4: the definition did not reach the recorder whole. The recorder answered before the upload, so
// this is no missing recorder: its link went, or it stopped answering, part-way; nothing is claimed about
// what it took.
PRINT "The definition recording.def did not reach the recorder (ZDDRC ", ZDDRC, "): the recorder's link went, or it stopped answering, during the upload.\n"
GOTO :done
:busy
PRINT "The recorder is still recording and did not stop (ZDDRC 2): stop it on the recorder, then run the session again.\n"
GOTO :done
:silent
IF port = "" GOTO :silentchosen
PRINT "The recorder does not answer, or its link went as it took the start (ZDDRC 1): is recsim running, and does it serve the port ", port, " named in this script?\n"
GOTO :done
:silentchosen
PRINT "The recorder does not answer, or its link went as it took the start (ZDDRC 1): is recsim running, and does it serve the port chosen in the workbench's Recorder > Port (for recsim --tcp its TCP entry)? Under tclrun, write the port recsim printed into this script's line port = \'\'.\n"
GOTO :done
:nocard
// RCARD's codes, each negative: 3 no answer to the copy's request, 4 the card holds no recording (its
// header is not one), 5 the card file cannot be written, 6 the recorder stopped sending part-way (it went
// silent or its link went), 7 a block kept arriving damaged, 8 the copy was stopped. A failed copy
// leaves no card file.
PRINT "The card could not be copied (error ", b100, "): "
// Without blanks: "0 - b100" would store 0, the number followed by a blank ending the expression.
failure = 0-b100
IF failure = 3 PRINT "the recorder did not answer the request to copy it.\n"
IF failure = 4 PRINT "the card holds no recording.\n"
IF failure = 5 PRINT cardfile, " could not be written.\n"
IF failure = 6 PRINT "the recorder stopped sending part-way (it went silent or its link went).\n"
IF failure = 7 PRINT "a block of the card kept arriving damaged.\n"
IF failure = 8 PRINT "the copy was stopped.\n"
IF failure < 3 PRINT "the card could not be read.\n"
IF failure > 8 PRINT "the card could not be read.\n"
GOTO :kept
:lost
PRINT "The recorder does not answer (ZDDRC ", ZDDRC, ") since online acquisition: the card is not copied.\n"
:kept
IF frames = 0 GOTO :nothing
PRINT "What came online is kept in ", onlinefile, ".\n"
GOTO :viewer
:nothing
PRINT "Nothing came online: there is no online recording to show.\n"
:done
CLOSE SCREEN
