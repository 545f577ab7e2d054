# Compiles the echo example with the JDK's javac into
# <build>/examples/echo/classes. Included from examples/CMakeLists.txt and
# from the integration tests, whichever comes first.
set(TETHER_ECHO_CLASSES ${CMAKE_BINARY_DIR}/examples/echo/classes)
include_guard(GLOBAL)

set(echo_sources ${CMAKE_CURRENT_LIST_DIR}/EchoServer.java)
set(echo_stamp ${CMAKE_BINARY_DIR}/examples/echo/classes.stamp)
add_custom_command(
  OUTPUT ${echo_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TETHER_ECHO_CLASSES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TETHER_ECHO_CLASSES}
  COMMAND ${TETHER_JDK}/bin/javac -Xlint:all -Werror -d ${TETHER_ECHO_CLASSES} ${echo_sources}
  COMMAND ${CMAKE_COMMAND} -E touch ${echo_stamp}
  DEPENDS ${echo_sources}
  COMMENT "Compiling the echo example"
  VERBATIM)
add_custom_target(example_echo ALL DEPENDS ${echo_stamp})
