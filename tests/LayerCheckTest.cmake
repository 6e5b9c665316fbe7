cmake_minimum_required(VERSION 3.25)
# The layering check on planted files (run by CTest with CHECK, the check script, and WORK, a
# scratch folder): a file in a subfolder of a front end's folder that includes a header at the
# front end's top fails it, in quotes or in angle brackets, and so does a file at the top that
# defines a member of a class or a function declared in a subfolder's header, a file that includes
# a header of a layer above its own (either way), and a file that names a header through "..";
# the front end including its subfolders and implementing their interfaces in classes of its own,
# the subfolders including each other and defining what they declare, the front end's tests
# including it, and headers from outside the project in angle brackets pass.
file(REMOVE_RECURSE "${WORK}")
set(root "${WORK}/src")
file(MAKE_DIRECTORY "${root}/lib/job" "${root}/lib/tests" "${root}/lib/job/tests")
# The job's interface and reader; it names the front end's class only to point at it.
file(WRITE "${root}/lib/job/Job.h" [=[
#pragma once
class TFront;
struct TRecord;
class TCoder {
 public:
  virtual ~TCoder() = default;
  virtual bool Load(int n) = 0;
};
int ReadJob(TCoder& coder);
]=])
file(WRITE "${root}/lib/job/Job.cpp" [=[
#include <vector>
#include "lib/job/Job.h"
int ReadJob(TCoder& coder) { return coder.Load(1) ? 1 : 0; }
]=])
file(WRITE "${root}/lib/Front.h" [=[
#pragma once
#include "lib/job/Job.h"
class TFront {
 public:
  TFront();
  int Run();
};
class TFrontCoder final : public TCoder {
 public:
  bool Load(int n) override;
};
]=])
file(WRITE "${root}/lib/Front.cpp" [=[
#include "lib/Front.h"
#include "lib/job/Job.h"
int ReadJob(TCoder& coder);  // declared again, not defined
static int Twice(int n) { return 2 * n; }
TFront::TFront() = default;
bool TFrontCoder::Load(int n) { return Twice(n) > 0; }
int TFront::Run() {
  TFrontCoder coder;
  return ReadJob(coder);
}
]=])
file(WRITE "${root}/lib/job/Other.cpp" "#include \"lib/job/Job.h\"\n")
file(WRITE "${root}/lib/tests/FrontTest.cpp" "#include \"lib/Front.h\"\n")
file(WRITE "${root}/lib/job/tests/JobTest.cpp" "#include \"lib/Front.h\"\n")
file(WRITE "${root}/lib/job/Planted.cpp" "#include \"lib/job/Job.h\"\n  #  include \"lib/Front.h\"\n")
file(WRITE "${root}/lib/job/PlantedAngle.cpp" "#include <lib/job/Job.h>\n#include <lib/Front.h>\n")
file(WRITE "${root}/lib/job/PlantedClimb.cpp" "#include \"../Front.h\"\n")
file(WRITE "${root}/lib/PlantedClimbBelow.cpp" "#include <lib/job/../Front.h>\n")
file(WRITE "${root}/lib/PlantedLayer.cpp" "#include <up/Top.h>\n")
file(WRITE "${root}/lib/PlantedMember.cpp" [=[
#include "lib/job/Job.h"
bool TCoder::Load(int n) { return n > 0; }
TCoder::~TCoder() {}
]=])
file(WRITE "${root}/lib/PlantedFunction.cpp" [=[
#include "lib/job/Job.h"
int ReadJob(TCoder& coder) {
  return 0;
}
]=])

# Runs the check on `files`; `result` is its exit code and `output` what it printed.
function(run_check files result output)
  list(TRANSFORM files PREPEND "${root}/")
  string(REPLACE ";" "\n" text "${files}")
  file(WRITE "${WORK}/files.txt" "${text}\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DTARGET=lib -DFILES=${WORK}/files.txt -DALLOWED=lib
                          -DPREFIXES=lib/=lib,up/=up -DEXTRA= -DFRONT_ENDS=lib/ -DSOURCE_ROOT=${root}
                          -DSTAMP=${WORK}/stamp -P "${CHECK}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} "${code}" PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

set(legal lib/Front.h lib/Front.cpp lib/job/Job.h lib/job/Job.cpp lib/job/Other.cpp lib/tests/FrontTest.cpp
          lib/job/tests/JobTest.cpp)
run_check("${legal}" code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "A legal layout failed the check:\n${out}")
endif()
# Each planted file beside the legal ones, and what the check must say of it.
set(planted
    "lib/job/Planted.cpp|lib/job/Planted.cpp: includes \"lib/Front.h\" of the front end above its folder"
    "lib/job/PlantedAngle.cpp|lib/job/PlantedAngle.cpp: includes \"lib/Front.h\" of the front end above its folder"
    "lib/job/PlantedClimb.cpp|lib/job/PlantedClimb.cpp: includes \"../Front.h\" through \"..\""
    "lib/PlantedClimbBelow.cpp|lib/PlantedClimbBelow.cpp: includes \"lib/job/../Front.h\" through \"..\""
    "lib/PlantedLayer.cpp|lib/PlantedLayer.cpp: includes \"up/Top.h\" of up"
    "lib/PlantedMember.cpp|lib/PlantedMember.cpp: defines a member of TCoder, which \"lib/job/Job.h\" declares below"
    "lib/PlantedFunction.cpp|lib/PlantedFunction.cpp: defines ReadJob, which \"lib/job/Job.h\" declares below")
foreach(item IN LISTS planted)
  string(REPLACE "|" ";" pair "${item}")
  list(GET pair 0 file)
  list(GET pair 1 expected)
  run_check("${legal};${file}" code out)
  if(code EQUAL 0)
    message(FATAL_ERROR "${file} passed the check")
  endif()
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The check failed without saying \"${expected}\":\n${out}")
  endif()
endforeach()
