# The manual page: docs/pemarch.1.in with the version and the two reference tables
# of the program's usage text, its environment variables and its exit statuses,
# taken from `pemarch --help`, so that the usage text, the manual and the
# documentation have one source (src/cli/usage.cpp).
#
#   cmake -DPROGRAM=build/pemarch -DINPUT=docs/pemarch.1.in -DOUTPUT=build/pemarch.1
#         -DVERSION=0.2.0 -P cmake/man_page.cmake
#
# A table of the usage text is a title line ("Environment:"), then rows of a key in
# columns 3 to 20 and its meaning from column 22 on; a row whose key is blank goes on
# the row before, a key too long for its column stands on a line of its own.

execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE usage RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()

function(roff_escape text out)
  string(STRIP "${text}" text)
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The rows of the table titled `title`, as roff: ".TP", ".B key", meaning.
function(usage_table title out)
  # Lines as a CMake list: the text's own semicolons stand aside meanwhile.
  string(REPLACE ";" "<semicolon>" text "${usage}")
  string(REPLACE "\n" ";" lines "${text}")
  set(inside FALSE)
  set(roff "")
  set(key "")
  set(meaning "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "${title}:")
      set(inside TRUE)
      continue()
    endif()
    if(NOT inside)
      continue()
    endif()
    if(line STREQUAL "" OR NOT line MATCHES "^  ")
      break()
    endif()
    # A row: the key in columns 3 to 20, a blank in column 21, the meaning from 22;
    # a key line: a key too long for its column alone; else the meaning goes on.
    string(SUBSTRING "${line}" 2 18 key_part)
    string(STRIP "${key_part}" key_part)
    set(rest "")
    if(line MATCHES "^  .................. [^ ]")
      string(SUBSTRING "${line}" 21 -1 rest)
    elseif(NOT key_part STREQUAL "")
      string(STRIP "${line}" key_part)
    else()
      string(STRIP "${line}" rest)
    endif()
    if(NOT key_part STREQUAL "")
      if(NOT key STREQUAL "")
        roff_escape("${key}" k)
        roff_escape("${meaning}" m)
        string(APPEND roff ".TP\n.B ${k}\n${m}\n")
      endif()
      set(key "${key_part}")
      string(STRIP "${rest}" meaning)
    else()
      string(STRIP "${rest}" rest)
      string(APPEND meaning " ${rest}")
    endif()
  endforeach()
  if(NOT key STREQUAL "")
    roff_escape("${key}" k)
    roff_escape("${meaning}" m)
    string(APPEND roff ".TP\n.B ${k}\n${m}\n")
  endif()
  if(roff STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} --help has no table \"${title}\"")
  endif()
  string(STRIP "${roff}" roff)
  set(${out} "${roff}" PARENT_SCOPE)
endfunction()

usage_table("Environment" ENVIRONMENT_TABLE)
usage_table("Exit status" EXIT_STATUS_TABLE)
set(PROJECT_VERSION "${VERSION}")
configure_file(${INPUT} ${OUTPUT} @ONLY)
