cmake_minimum_required(VERSION 3.25)
# The libraries' files open the files they read by name through common::OpenInputFile (or a stream
# over the file it opens), and write them through common::ReplaceFile, so that a named pipe or a
# device is never waited on, read or replaced and a failed save never leaves half a file. This
# check fails for a source file of the given folders (tests excepted) that opens, creates or
# truncates a file by name any other way: fopen/freopen, open/openat/creat/truncate, the standard
# file streams, QFile, the old image-library file stream, std::filesystem's resize_file and
# copy_file. Called with
#   SOURCE_ROOT, FOLDERS (folders below it, comma separated), ALLOWED ("<file below SOURCE_ROOT>|
#   <name>|<text of the line>" entries, comma separated: the few lines that make the library's own
#   temporary files; a line passes when its file and name match an entry and it holds the text).
string(REPLACE "," ";" folders "${FOLDERS}")
string(REPLACE "," ";" allowed "${ALLOWED}")
set(patterns
    "(^|[^A-Za-z0-9_.>])(fopen|fopen64|freopen|open|open64|openat|creat|truncate)[ \t]*\\("
    "(^|[^A-Za-z0-9_])(ifstream|ofstream|fstream|filebuf)([^A-Za-z0-9_]|$)"
    "(^|[^A-Za-z0-9_])(QFile|QSaveFile|TRVWideFileStream)([^A-Za-z0-9_]|$)"
    "(^|[^A-Za-z0-9_])(resize_file|copy_file)[ \t]*\\(")
set(errors "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files "${SOURCE_ROOT}/${folder}/*.cpp" "${SOURCE_ROOT}/${folder}/*.h"
       "${SOURCE_ROOT}/${folder}/*.cc" "${SOURCE_ROOT}/${folder}/*.c")
  list(SORT files)
  foreach(f IN LISTS files)
    file(RELATIVE_PATH rel "${SOURCE_ROOT}" "${f}")
    if("/${rel}" MATCHES "/tests/")
      continue()
    endif()
    file(READ "${f}" content)
    # One list item a line: what would split or join list items is made harmless first.
    string(REPLACE ";" "," content "${content}")
    string(REPLACE "[" "<" content "${content}")
    string(REPLACE "]" ">" content "${content}")
    string(REPLACE "\\" "/" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      # The code of the line, without its comment.
      string(REGEX REPLACE "//.*$" "" code "${line}")
      foreach(pattern IN LISTS patterns)
        if(code MATCHES "${pattern}")
          set(name "${CMAKE_MATCH_2}")
          set(pass FALSE)
          foreach(entry IN LISTS allowed)
            string(REPLACE "|" ";" parts "${entry}")
            list(GET parts 0 allowed_file)
            list(GET parts 1 allowed_name)
            list(GET parts 2 allowed_text)
            string(FIND "${code}" "${allowed_text}" at)
            if(allowed_file STREQUAL rel AND allowed_name STREQUAL name AND NOT at EQUAL -1)
              set(pass TRUE)
            endif()
          endforeach()
          if(NOT pass)
            string(APPEND errors "${rel}:${number}: opens a file by name through ${name}, not through "
                   "common::OpenInputFile or common::ReplaceFile\n")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(errors)
  message(FATAL_ERROR "${errors}")
endif()
