# The modules (platform/module.h) are loaded from the program's own folder when a statement first needs
# one. tclrun copied into an empty folder with only the widget half of the subsystems (libkolv_widgets.so)
# starts and runs engine statements without any module, and a statement that needs a missing one gets the
# "Module missing" alert and the failure its statement has without its device or library (never a crash);
# the same statements in the build's program folder find their modules. tclrun quite alone runs engine
# statements too, and a screen statement gets the alert for the widget half and stops the run as an unknown
# instruction.
# Usage: cmake -DTCLRUN=<tclrun> -DWIDGETS=<libkolv_widgets.so> -DWORK=<folder> -P modules_missing.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/bin ${WORK}/alone)
file(COPY ${TCLRUN} ${WIDGETS} DESTINATION ${WORK}/bin)
file(COPY ${TCLRUN} DESTINATION ${WORK}/alone)
get_filename_component(exe ${TCLRUN} NAME)
set(alone ${WORK}/bin/${exe})
set(quite_alone ${WORK}/alone/${exe})
file(WRITE ${WORK}/media.wav "not a sound file")
file(WRITE ${WORK}/media.avi "not a movie")
file(WRITE ${WORK}/view.pdf "not a PDF")

# Each case, its fields split by "#": a name, the script, the module it needs ("-": none, no alert expected),
# the exit status alone, a further alert the statement's own failure gives (or "-"), and which tclrun runs
# it alone ("quite" for the one without the widget half; else the one beside it).
set(cases
  "engine#b1 = 2\\nPRINT b1\\n#-#0#-"
  "engine quite alone#b1 = 2\\nPRINT b1\\n#-#0#-#quite"
  "screen quite alone#LINE 0, 0, 10, 10\\nPRINT \"drawn\"\\n#widgets#2#ALERT Execution Error! | Unknown Instr#quite"
  "speech#SPEAK \"hello\"\\nPRINT \"spoken\"\\n#speech#0#-"
  "beep#PLAY BEEP 441, 60, 1\\nPRINT \"not reached\"\\n#portaudio#2#ALERT Audio error!"
  "ftdi#BITS 256\\nPRINT \"not reached\"\\n#ftdi#2#ALERT Error:  | FTDI Chip Interface not found"
  "sound file#PLAY SOUND \"media.wav\", 80, 3\\nPRINT \"not reached\"\\n#media#2#-"
  "movie#MOVSIZ \"media.avi\", 2, 3, 4\\nPRINT \"done\"\\n#movies#0#-"
)
foreach(case IN LISTS cases)
  string(REPLACE "#" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 text)
  list(GET fields 2 module)
  list(GET fields 3 status)
  list(GET fields 4 also)
  set(program ${alone})
  list(LENGTH fields count)
  if(count GREATER 5)
    set(program ${quite_alone})
  endif()
  string(REPLACE "\\n" "\n" text "${text}")
  file(WRITE ${WORK}/case.tcl "${text}END\n")
  execute_process(COMMAND ${program} --home ${WORK} ${WORK}/case.tcl OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc TIMEOUT 50)
  if(NOT rc STREQUAL status)
    message(FATAL_ERROR "${name}: exit status ${rc}, expected ${status}\n${out}\n${err}")
  endif()
  if(NOT module STREQUAL "-")
    set(expected "ALERT Module missing | libkolv_${module}.so is not in the program folder.")
    string(FIND "${err}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: no alert \"${expected}\"\n${err}")
    endif()
  elseif(err MATCHES "Module missing")
    message(FATAL_ERROR "${name}: an engine statement asked for a module\n${err}")
  endif()
  if(NOT also STREQUAL "-")
    string(FIND "${err}" "${also}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: no \"${also}\"\n${err}")
    endif()
  endif()
  # Beside its modules the same statement loads them: no such alert.
  execute_process(COMMAND ${TCLRUN} --home ${WORK} ${WORK}/case.tcl OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc TIMEOUT 50)
  if(err MATCHES "Module missing")
    message(FATAL_ERROR "${name}: a module of the program folder was not loaded\n${err}")
  endif()
endforeach()
