# The run fuzz target is guided by every subsystem a run reaches, not by the engine alone: one pass over
# two seed scripts (the analysis statements, a definition file that is not there) must report covered
# functions in the analysis, recorder and screens libraries.
# Called with -DRUN_FUZZ=<target> -DSEEDS=<golden scripts folder> -DWORK=<scratch folder>.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/seeds)
file(COPY ${SEEDS}/analysis_statements.tcl ${SEEDS}/recorder_err_loaddef.tcl DESTINATION ${WORK}/seeds)
execute_process(COMMAND ${RUN_FUZZ} -runs=0 -print_coverage=1 ${WORK}/seeds
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "run_fuzz failed (${rc}):\n${out}")
endif()
foreach(folder analysis recorder screens)
  if(NOT out MATCHES "COVERED_FUNC: hits: [1-9][^\n]*/${folder}/")
    message(FATAL_ERROR "run_fuzz reports no covered function in ${folder}/:\n${out}")
  endif()
endforeach()
