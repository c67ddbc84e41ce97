# Writes OUTPUT, a header defining PEMARCH_GIT_COMMIT as the short commit of
# SOURCE_DIR (empty outside a git checkout or without git), and touches it only
# when its text changes, so that a build without a new commit rebuilds nothing.
set(commit "")
find_program(git_program git)
if(git_program)
  execute_process(COMMAND ${git_program} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE top_status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # Only this checkout's own commit, not that of a repository around a copy of it.
  if(top_status EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      execute_process(COMMAND ${git_program} -C ${SOURCE_DIR} rev-parse --short HEAD
                      OUTPUT_VARIABLE commit RESULT_VARIABLE commit_status
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT commit_status EQUAL 0)
        set(commit "")
      endif()
    endif()
  endif()
endif()
set(text "// Written by the build (cmake/git_commit.cmake).\n#define PEMARCH_GIT_COMMIT \"${commit}\"\n")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
