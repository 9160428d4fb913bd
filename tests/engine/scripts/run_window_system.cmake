# tclrun sets up the window system only for scripts that can reach a subsystem. With a platform plugin
# that does not exist, a script of engine statements alone still runs (it never asks for one), while a
# script that opens a screen fails to start its widget application. The dynamic loader's own report
# (LD_DEBUG=files) shows what each run loaded: the engine-only script neither the widget half of the
# subsystems (libkolv_widgets.so) nor Qt's GUI library, the screen script both.
# Usage: cmake -DTCLRUN=<tclrun> -DDIR=<folder of the golden scripts> -P run_window_system.cmake
set(ENV{QT_QPA_PLATFORM} kolv-no-such-platform)
set(ENV{LD_DEBUG} files)
execute_process(COMMAND ${TCLRUN} ${DIR}/loops.tcl OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
                TIMEOUT 50)
foreach(library libkolv_widgets libQt6Gui)
  if(err MATCHES "file=[^ ]*${library}\\.so")
    message(FATAL_ERROR "engine-only script loaded ${library}")
  endif()
endforeach()
file(READ ${DIR}/loops.out expected)
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "engine-only script asked for the window system: rc=${rc}\n${err}")
endif()
execute_process(COMMAND ${TCLRUN} ${DIR}/screens_draw.tcl OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
                TIMEOUT 50)
if(rc EQUAL 0)
  message(FATAL_ERROR "screen script ran without a widget application:\n${out}")
endif()
foreach(library libkolv_widgets libQt6Gui)
  if(NOT err MATCHES "file=[^ ]*${library}\\.so")
    message(FATAL_ERROR "screen script did not load ${library}")
  endif()
endforeach()
