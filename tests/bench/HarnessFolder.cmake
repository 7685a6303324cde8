# The harness given a --folder it can't search: a missing path or a file is bad usage (exit 2,
# saying so); an empty folder is searched (exit 0, nothing found).
#   cmake -DHARNESS=<zelmora-search> -DWORK=<scratch folder> -P HarnessFolder.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/empty")
file(WRITE "${WORK}/file.txt" "needle\n")
set(rows
    "${WORK}/missing|2|--folder ${WORK}/missing does not exist"
    "${WORK}/file.txt|2|--folder ${WORK}/file.txt is no folder"
    "${WORK}/empty|0|listed 0 files")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 folder)
  list(GET fields 1 code)
  list(GET fields 2 said)
  execute_process(COMMAND "${HARNESS}" --folder "${folder}" --text needle --ext .txt
                  RESULT_VARIABLE got ERROR_VARIABLE err OUTPUT_VARIABLE out)
  if(NOT got STREQUAL code)
    message(FATAL_ERROR "${folder}: exit ${got}, not ${code}; stderr: ${err}")
  endif()
  string(FIND "${err}" "${said}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${folder}: stderr does not say \"${said}\": ${err}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
