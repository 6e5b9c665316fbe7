cmake_minimum_required(VERSION 3.25)
# The check of the libraries' file opens on planted files (run by CTest with CHECK, the check
# script, and WORK, a scratch folder): each way of opening, creating or truncating a file by name
# fails it, and says where; the program's two routines, a descriptor's own calls, names that only
# contain a forbidden one, comments, the tests' files and an allowed temporary file's line pass.
file(REMOVE_RECURSE "${WORK}")
set(root "${WORK}/src")
file(MAKE_DIRECTORY "${root}/lib/part/tests")
file(WRITE "${root}/lib/part/Legal.cpp" [=[
#include "common/FileReplace.h"
#include "common/InputFile.h"
// Comments may say fopen(name) or std::ifstream.
int Load(const std::string& name) { return common::OpenInputFile(name).IsOpen() ? 0 : -1; }
int Tidy(int fd) { return ::ftruncate(fd, 0) + ::fdopen(fd, "r") != nullptr; }
void* Library() { return ::dlopen("x.so", 0); }
bool Reopen(TFile& f) { return f.open() && f->open(); }
int Temporary() { return ::open("t", O_RDWR | O_CREAT | O_EXCL, 0600); }
int my_fopen(int); int sane_open(int); DIR* d = opendir("."); int a[2] = {open_count[0]};
]=])
file(WRITE "${root}/lib/part/tests/PartTest.cpp" "#include <fstream>\nFILE* f = fopen(\"x\", \"r\");\n")
# Each planted file, alone beside the legal ones: its name, its text (without semicolons) and what
# the check must say of it, with "^" between them.
set(planted
    "Fopen.cpp^FILE* f = std::fopen(name.c_str(), \"rb\")^Fopen.cpp:1: opens a file by name through fopen"
    "Open.cpp^int fd = ::open(name.c_str(), O_RDONLY)^Open.cpp:1: opens a file by name through open"
    "OpenAt.cpp^int fd = openat(AT_FDCWD, name, O_RDONLY)^OpenAt.cpp:1: opens a file by name through openat"
    "Creat.cpp^int fd = creat (name, 0644)^Creat.cpp:1: opens a file by name through creat"
    "Truncate.cpp^truncate(name, 0)^Truncate.cpp:1: opens a file by name through truncate"
    "Stream.h^#include <fstream>^Stream.h:1: opens a file by name through fstream"
    "In.cpp^int n = 1\n  std::ifstream in(name)^In.cpp:2: opens a file by name through ifstream"
    "Out.cpp^std::ofstream out(name, std::ios::binary)^Out.cpp:1: opens a file by name through ofstream"
    "Qt.cpp^QFile file(name)^Qt.cpp:1: opens a file by name through QFile"
    "Old.cpp^TRVWideFileStream s(name, 0)^Old.cpp:1: opens a file by name through TRVWideFileStream"
    "Resize.cpp^std::filesystem::resize_file(name, 0)^Resize.cpp:1: opens a file by name through resize_file"
    "NotTemporary.cpp^int fd = ::open(\"t\", O_RDWR | O_CREAT | O_TRUNC, 0600)^NotTemporary.cpp:1: opens a file by name through open")
set(allowed "lib/part/Legal.cpp|open|O_EXCL,lib/part/NotTemporary.cpp|open|O_EXCL")

function(run_check result output)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_ROOT=${root} -DFOLDERS=lib "-DALLOWED=${allowed}"
                          -P "${CHECK}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} "${code}" PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

run_check(code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "The legal files failed the check:\n${out}")
endif()
foreach(item IN LISTS planted)
  string(REPLACE "^" ";" parts "${item}")
  list(GET parts 0 name)
  list(GET parts 1 text)
  list(GET parts 2 expected)
  string(REPLACE "\\n" "\n" text "${text}")
  file(WRITE "${root}/lib/part/${name}" "${text}\n")
  run_check(code out)
  file(REMOVE "${root}/lib/part/${name}")
  if(code EQUAL 0)
    message(FATAL_ERROR "${name} passed the check")
  endif()
  string(REPLACE "\n" " " flat "${out}")
  string(REGEX REPLACE "  +" " " flat "${flat}")
  string(FIND "${flat}" "lib/part/${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The check failed on ${name} without saying \"lib/part/${expected}\":\n${out}")
  endif()
endforeach()
