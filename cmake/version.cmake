# Writes the version header. Run at every build (cmake -P), so that a work
# tree changed after configuring still says "-dirty"; the header is
# rewritten only when its text changes, so nothing rebuilds needlessly.
#   SOURCE_DIR, OUTPUT, VERSION (major.minor.patch)
#   SUFFIX: when defined, used as given instead of asking git (a release
#   built from a copy of the tree without its .git passes the original's).
if(NOT DEFINED SUFFIX)
  set(SUFFIX "")
  find_program(TETHER_GIT git)
  if(TETHER_GIT AND EXISTS "${SOURCE_DIR}/.git")
    execute_process(COMMAND "${TETHER_GIT}" status --porcelain --untracked-files=no
      WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE status
      OUTPUT_VARIABLE changes ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(WARNING "git status failed in ${SOURCE_DIR}: the version cannot tell a changed tree")
    elseif(NOT changes STREQUAL "")
      set(SUFFIX "-dirty")
    endif()
  endif()
endif()
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 TETHER_VERSION_MAJOR)
list(GET parts 1 TETHER_VERSION_MINOR)
list(GET parts 2 TETHER_VERSION_PATCH)
set(TETHER_VERSION_TEXT "${VERSION}${SUFFIX}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/tether_version.h.in" "${OUTPUT}" @ONLY)
