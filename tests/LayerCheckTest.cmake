cmake_minimum_required(VERSION 3.25)
# The layering check on planted files (run by CTest with CHECK, the check script, and WORK, a
# scratch folder): a file in a subfolder of a front end's folder that includes a header at the
# front end's top fails it; the front end including its subfolders, the subfolders including each
# other, and the front end's tests including it pass.
file(REMOVE_RECURSE "${WORK}")
set(root "${WORK}/src")
file(MAKE_DIRECTORY "${root}/lib/job" "${root}/lib/tests" "${root}/lib/job/tests")
file(WRITE "${root}/lib/Front.h" "#pragma once\n")
file(WRITE "${root}/lib/Front.cpp" "#include \"lib/Front.h\"\n#include \"lib/job/Job.h\"\n")
file(WRITE "${root}/lib/job/Job.h" "#pragma once\n")
file(WRITE "${root}/lib/job/Other.cpp" "#include \"lib/job/Job.h\"\n")
file(WRITE "${root}/lib/tests/FrontTest.cpp" "#include \"lib/Front.h\"\n")
file(WRITE "${root}/lib/job/tests/JobTest.cpp" "#include \"lib/Front.h\"\n")
file(WRITE "${root}/lib/job/Planted.cpp" "#include \"lib/job/Job.h\"\n  #  include \"lib/Front.h\"\n")

# Runs the check on `files`; `result` is its exit code and `output` what it printed.
function(run_check files result output)
  list(TRANSFORM files PREPEND "${root}/")
  string(REPLACE ";" "\n" text "${files}")
  file(WRITE "${WORK}/files.txt" "${text}\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DTARGET=lib -DFILES=${WORK}/files.txt -DALLOWED=lib
                          -DPREFIXES=lib/=lib -DEXTRA= -DFRONT_ENDS=lib/ -DSOURCE_ROOT=${root}
                          -DSTAMP=${WORK}/stamp -P "${CHECK}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} "${code}" PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

run_check("lib/Front.cpp;lib/job/Other.cpp;lib/tests/FrontTest.cpp;lib/job/tests/JobTest.cpp" code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "A legal layout failed the check:\n${out}")
endif()
run_check("lib/Front.cpp;lib/job/Planted.cpp" code out)
if(code EQUAL 0)
  message(FATAL_ERROR "A subfolder's file including the front end passed the check")
endif()
if(NOT out MATCHES "lib/job/Planted.cpp: includes \"lib/Front.h\" of the front end above its folder")
  message(FATAL_ERROR "The check failed without naming the planted include:\n${out}")
endif()
