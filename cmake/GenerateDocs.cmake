# cmake -DTARN=<built tarn> -DOUT=<folder> -P GenerateDocs.cmake
cmake_policy(VERSION 3.25)
# Writes OUT/man/*.1 (one page per command, from the hidden `__man` command) and
# OUT/completions/{tarn,_tarn,tarn.fish}, then touches OUT/man.stamp. The program
# runs with an empty environment, so that no variable of the machine that builds
# it (TARNELLE_API_URL, say) shows up as a default in the pages.
file(REMOVE_RECURSE ${OUT}/man)
file(MAKE_DIRECTORY ${OUT}/man ${OUT}/completions)

function(run_tarn)
  cmake_parse_arguments(ARG "" "OUTPUT_FILE" "" ${ARGN})
  set(output)
  if(ARG_OUTPUT_FILE)
    set(output OUTPUT_FILE ${ARG_OUTPUT_FILE})
  endif()
  execute_process(COMMAND env -i ${TARN} ${ARG_UNPARSED_ARGUMENTS} ${output}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tarn ${ARG_UNPARSED_ARGUMENTS}: ${rc} ${err}")
  endif()
endfunction()

run_tarn(__man ${OUT}/man)
run_tarn(completion bash OUTPUT_FILE ${OUT}/completions/tarn)
run_tarn(completion zsh OUTPUT_FILE ${OUT}/completions/_tarn)
run_tarn(completion fish OUTPUT_FILE ${OUT}/completions/tarn.fish)
file(TOUCH ${OUT}/man.stamp)
