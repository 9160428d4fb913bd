// Reaction-time experiment: a simple visual reaction task.
//
// The subject reads the instructions and starts with any key (or the instructions end by themselves
// after 20 seconds). Then come six trials: a white fixation cross for a random foreperiod of 800 to
// 1500 ms, then a red disc for 1.5 seconds. The first key pressed while the disc is shown is recorded with
// its reaction time in milliseconds, counted from the moment the disc was shown; a trial without a key
// keeps key 0 and time 0. The results are kept in this script's folder, every run's beside the runs
// before it: reaction_times.txt has one line per trial (the fields separated by tabs), each beginning
// with the date and time the run began, and the workbook reaction_times.xls gets the same rows. The
// first run makes both files with their heading; each later run adds its rows below, so the next
// participant never overwrites the last one's results.
//
// Run it in the workbench (File > Open, then Script > Run; hold Ctrl, Alt and Shift to stop it), or
// without the workbench: build/bin/tclrun examples/reaction_time.tcl
//
// Mind the language's one trap: an expression is evaluated strictly from left to right (brackets alone
// group), and a literal number followed by a blank ends the expression. "b2 = 2 * 21" stores 2, with no
// error; write "b2 = 2*21". This script puts every literal number at the end of its expression or writes
// it without blanks.

// The settings, as named numeric variables (aliases). A new name is declared by its first assignment;
// it must not begin with a keyword written in lower case (for, and, or, if, next, ...): "fore" would be
// read as FOR.
trials = 6            // number of trials
window = 1500         // response window in ms
instrwait = 20000     // longest wait for the key that starts the experiment, in ms

// Colours are entries of the screen's colour table: 0 black, 7 white, 15 red.
SET SCREEN 800, 600, -1, 0, "Reaction time"
NEW SCREEN
// Drawing is shown only at FLUSHSCRN 7, so each screen appears at once, complete.
FLUSHSCRN 0

// ---- Instructions ----
CLR SCREEN 0
// With a width and a height, TEXT lays the text out in a box whose top left corner is x, y
// (a negative frame colour draws no frame).
TEXT "Keep your eyes on the cross. When the red disc appears, press the space bar as fast as you can.", 100, 150, 28, 7, 0, 600, 200, -1
// Without a width, y is the text's bottom line.
TEXT "Press any key to start.", 280, 450, 22, 7, 0
FLUSHSCRN 7
FLUSH
TIME = 0
:instructions
b10 = CHKKEY
IFNE b10 GOTO :begin
TICKS 20
IF TIME < instrwait GOTO :instructions
:begin
FLUSH

// ---- Result files ----
ENDLINE = "\n"
// Whole numbers in the files. The comma keeps the decimal comma, which the separator of NFORMAT
// sets for every later script too, not only for this one.
NFORMAT = 1,0
// The run's date and time (dd-mm-yy, hh:mm:ss) mark its lines.
rundate = CDATE
runtime = CTIME
// CHKFILE is 1 when the file is there. APPEND writes at the end of a file that is there; OUTPUT would
// empty it.
IFNE CHKFILE "reaction_times.txt" GOTO :moretext
OUTPUT "reaction_times.txt"
SAVE "date", "\t", "time", "\t", "trial", "\t", "foreperiod_ms", "\t", "key", "\t", "rt_ms", ENDLINE
GOTO :textready
:moretext
APPEND "reaction_times.txt"
:textready
// The workbook likewise: the one there is read and the rows go below its last (XLSMR counts its rows).
IFNE CHKFILE "reaction_times.xls" GOTO :morerows
XLSC 1
XLSSN "Reaction times"
XLSS 1, 1 = "Date"
XLSS 1, 2 = "Time"
XLSS 1, 3 = "Trial"
XLSS 1, 4 = "Foreperiod (ms)"
XLSS 1, 5 = "Key"
XLSS 1, 6 = "Reaction time (ms)"
GOTO :rowsready
:morerows
XLSR "reaction_times.xls"
:rowsready
lastrow = XLSMR

hits = 0          // trials with a key
rtsum = 0             // their reaction times, summed

// ---- Trials ----
FOR b1 1 trials 1
  // Fixation cross for a random foreperiod: RAND(700) is a whole number from 0 to 700.
  delay = RAND(700) + 800
  CLR SCREEN 0
  MOVE 380, 300
  LINE 420, 300, 7, 4
  MOVE 400, 280
  LINE 400, 320, 7, 4
  FLUSHSCRN 7
  TICKS delay
  // The stimulus: a red disc of 120 pixels around the middle of the screen.
  CLR SCREEN 0
  CIRCLE 400, 300, 120, 15, 15, 0
  FLUSHSCRN 7
  // Reaction times count from here; a negative TICKS waits and records the first key or click pressed
  // from here on. A key pressed before, during the fixation, is no response: an anticipation is never
  // recorded as a reaction time.
  RRTIME
  TICKS -window
  pressed = TKEY
  rtime = TTIME
  IFNE pressed hits += 1
  IFNE pressed rtsum += rtime
  SAVE rundate, "\t", runtime, "\t", b1, "\t", delay, "\t", pressed, "\t", rtime, ENDLINE
  row = lastrow + b1
  XLSS row, 1 = rundate
  XLSS row, 2 = runtime
  XLSD row, 3 = b1
  XLSD row, 4 = delay
  XLSD row, 5 = pressed
  XLSD row, 6 = rtime
NEXT

CLOSE OUTPUT
XLSW "reaction_times.xls"
CLOSE SCREEN

// A summary in the print window.
PRINT "Trials: ", trials, ", answered: ", hits, "\n"
IFNE hits PRINT "Mean reaction time: ", rtsum / hits, " ms\n"
PRINT "Results added to reaction_times.txt and reaction_times.xls\n"
