# Helpers for Windows tests, run under Wine by ctest. 32-bit programs run
# only with Debian's i386 Wine (wine32, which scripts/setup tries) or a
# 32-bit loader named by TETHER_WINE_LOADER; without one the 32-bit build
# compiles the same test programs as a check.
set(TETHER_WINE_TESTS_RUN OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 8 OR EXISTS /usr/lib/wine/wine OR DEFINED ENV{TETHER_WINE_LOADER})
  set(TETHER_WINE_TESTS_RUN ON)
endif()

if(TETHER_WINE_TESTS_RUN)
  add_test(NAME wine_template COMMAND ${TETHER_PYTEST} -m support.wine make-template)
  set_tests_properties(wine_template PROPERTIES
    FIXTURES_SETUP wine ENVIRONMENT "${TETHER_TEST_ENV}" TIMEOUT 300)
endif()

# One suite: a Python file of tests that share one Wine session.
function(add_wine_suite name script)
  if(TETHER_WINE_TESTS_RUN)
    add_pytest_suite(wine_${name} ${script} 900 ${ARGN})
    set_tests_properties(wine_${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()

# Test programs built for Windows from tests/programs.
function(add_wine_tool name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE ${TETHER_WARNINGS})
  target_compile_definitions(${name} PRIVATE WIN32_LEAN_AND_MEAN)
  target_link_options(${name} PRIVATE -static)
endfunction()
