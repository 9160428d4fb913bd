# Runs one golden script through tclrun and compares what it did with the expected files beside it:
# NAME.out (stdout), NAME.err (stderr; empty when the file is missing), NAME.rc (exit status; 0 when missing).
# A script with a folder NAME.files beside it runs with the fresh folder WORK as its home, which holds a
# copy of the script's input files NAME.* (other than the expected results), and must leave there every
# file of NAME.files, byte for byte.
# The script runs twice: as tclrun runs it, and with --plain-interpreter, where every statement runs from
# the compiled program without the interpreter's translated statements. Both runs must give the recorded
# results, so the two paths agree on every golden script: output, alerts (runtime errors with their lines),
# exit status and files.
# Usage: cmake -DTCLRUN=<tclrun> -DSCRIPT=<dir>/NAME.tcl [-DWORK=<folder>] -P run_golden.cmake
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
foreach(mode "" "--plain-interpreter")
  set(home ${dir})
  set(in_work FALSE)
  if(IS_DIRECTORY ${dir}/${name}.files)
    file(REMOVE_RECURSE ${WORK})
    file(MAKE_DIRECTORY ${WORK})
    file(GLOB inputs ${dir}/${name}.*)
    foreach(f ${inputs})
      if(NOT IS_DIRECTORY ${f} AND NOT f MATCHES "\\.(out|err|rc|tcl)$")
        file(COPY ${f} DESTINATION ${WORK})
      endif()
    endforeach()
    set(home ${WORK})
    set(in_work TRUE)
  endif()
  execute_process(COMMAND ${TCLRUN} ${mode} --home ${home} ${SCRIPT}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 50)

  set(expected_out "")
  if(EXISTS ${dir}/${name}.out)
    file(READ ${dir}/${name}.out expected_out)
  endif()
  set(expected_err "")
  if(EXISTS ${dir}/${name}.err)
    file(READ ${dir}/${name}.err expected_err)
  endif()
  set(expected_rc 0)
  if(EXISTS ${dir}/${name}.rc)
    file(READ ${dir}/${name}.rc expected_rc)
    string(STRIP "${expected_rc}" expected_rc)
  endif()

  set(failed FALSE)
  if(NOT "${rc}" STREQUAL "${expected_rc}")
    message("exit status: expected ${expected_rc}, got ${rc}")
    set(failed TRUE)
  endif()
  if(NOT "${out}" STREQUAL "${expected_out}")
    message("stdout differs.\n--- expected ---\n${expected_out}\n--- got ---\n${out}\n---")
    set(failed TRUE)
  endif()
  if(NOT "${err}" STREQUAL "${expected_err}")
    message("stderr differs.\n--- expected ---\n${expected_err}\n--- got ---\n${err}\n---")
    set(failed TRUE)
  endif()
  if(in_work)
    file(GLOB_RECURSE expected_files RELATIVE ${dir}/${name}.files ${dir}/${name}.files/*)
    foreach(f ${expected_files})
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${dir}/${name}.files/${f} ${WORK}/${f}
                      RESULT_VARIABLE differ)
      if(differ)
        message("file ${f} differs from ${name}.files/${f} (or is missing)")
        set(failed TRUE)
      endif()
    endforeach()
  endif()
  if(failed)
    message(FATAL_ERROR "golden script ${name} failed (tclrun ${mode})")
  endif()
endforeach()
