# The release: the version header, reproducible build flags, what each
# system's package holds, and CPack's settings (a zip per Windows build, a
# Debian package for Linux). scripts/release drives it.

set(TETHER_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
set(TETHER_VERSION_HEADER "${TETHER_GENERATED_DIR}/tether_version.h")
option(TETHER_VERSION_FROM_GIT "Ask git at every build whether the work tree has changed" ON)
set(TETHER_VERSION_SUFFIX "" CACHE STRING
  "The version's suffix (such as -dirty) when TETHER_VERSION_FROM_GIT is off")
set(version_suffix_arg "")
if(NOT TETHER_VERSION_FROM_GIT)
  set(version_suffix_arg "-DSUFFIX=${TETHER_VERSION_SUFFIX}")
endif()
set(version_command "${CMAKE_COMMAND}" -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
  -DOUTPUT=${TETHER_VERSION_HEADER} -DVERSION=${PROJECT_VERSION} ${version_suffix_arg}
  -P ${CMAKE_SOURCE_DIR}/cmake/version.cmake)
execute_process(COMMAND ${version_command} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake/version.cmake failed")
endif()
file(STRINGS "${TETHER_VERSION_HEADER}" version_line REGEX "^#define TETHER_VERSION_TEXT ")
string(REGEX REPLACE "^#define TETHER_VERSION_TEXT \"(.*)\"$" "\\1" TETHER_VERSION_TEXT "${version_line}")
add_custom_target(tether_version COMMAND ${version_command} BYPRODUCTS ${TETHER_VERSION_HEADER}
  COMMENT "Checking the version" VERBATIM)

# Reproducible: no build folder in the binaries, no link time in the PE
# header. Dates come from SOURCE_DATE_EPOCH, which scripts/release sets.
# Release builds only: the sanitizer builds keep full paths for debuggers.
set(release_cxx "$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>")
add_compile_options("$<${release_cxx}:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>"
                    "$<${release_cxx}:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# Called once the targets exist: the version header for the code that
# prints it, and what the package installs.
function(tether_release_setup)
  foreach(target tether_shared tether)
    target_include_directories(${target} PRIVATE ${TETHER_GENERATED_DIR})
    add_dependencies(${target} tether_version)
  endforeach()
  if(WIN32)
    # The resource compiler's includes are not tracked: say it.
    set_source_files_properties(src/os/win/version.rc PROPERTIES
      OBJECT_DEPENDS "${TETHER_VERSION_HEADER}")
    tether_release_windows()
  else()
    tether_release_debian()
  endif()
  set(CPACK_PACKAGE_NAME tether)
  set(CPACK_PACKAGE_VERSION "${TETHER_VERSION_TEXT}")
  # Names and versions are settled when cpack runs, from the header.
  set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_SOURCE_DIR}/cmake/cpack_version.cmake")
  set(CPACK_TETHER_VERSION_HEADER "${TETHER_VERSION_HEADER}")
  set(CPACK_PACKAGE_VENDOR "The tether project")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runs a Java application as a service inside its own process")
  set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/package")
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  include(CPack)
endfunction()

# tether.exe, the example INI, the administrator's part of the README and
# the licence, at the zip's top level, with Windows line ends.
function(tether_release_windows)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(arch x64)
  else()
    set(arch x86)
  endif()
  set(EXAMPLE_JAR "C:\\japp\\japp.jar")
  set(EXAMPLE_RUNTIME "%TETHER_INI_DIR%\\..\\jre")
  set(EXAMPLE_APP_HOME "%TETHER_INI_DIR%\\..")
  set(EXAMPLE_DUMPS "%TETHER_INI_DIR%\\..\\dumps")
  set(out "${CMAKE_BINARY_DIR}/release-files")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/tether.ini.in "${out}/tether.ini" @ONLY NEWLINE_STYLE WIN32)
  file(READ "${CMAKE_SOURCE_DIR}/LICENSE" licence)
  string(REPLACE "\n" "\r\n" licence "${licence}")
  file(WRITE "${out}/LICENSE.txt.new" "${licence}")
  configure_file("${out}/LICENSE.txt.new" "${out}/LICENSE.txt" COPYONLY)
  tether_readme_part("${out}/README.txt" WIN32 "Download and deploy on Windows" "Commands"
    "Running a Java application as a Windows service" "The INI file")
  install(TARGETS tether RUNTIME DESTINATION .)
  install(FILES "${out}/tether.ini" "${out}/README.txt" "${out}/LICENSE.txt" DESTINATION .)
  set(CPACK_GENERATOR ZIP PARENT_SCOPE)
  set(CPACK_TETHER_ARCH "${arch}" PARENT_SCOPE)
  set(CPACK_PACKAGE_FILE_NAME "tether-${TETHER_VERSION_TEXT}-windows-${arch}" PARENT_SCOPE)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF PARENT_SCOPE)
endfunction()

# A native Debian package: the program in /usr/lib/tether, documents,
# the example INI and copyright in /usr/share/doc/tether, tether(8).
function(tether_release_debian)
  # A Debian version may not hold "-" in a native package: "+dirty".
  string(REPLACE "-" "+" deb_version "${TETHER_VERSION_TEXT}")
  set(EXAMPLE_JAR "/srv/japp/japp.jar")
  set(EXAMPLE_RUNTIME "%TETHER_INI_DIR%/../jre")
  set(EXAMPLE_APP_HOME "%TETHER_INI_DIR%/..")
  set(EXAMPLE_DUMPS "%TETHER_INI_DIR%/../dumps")
  string(TIMESTAMP DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(out "${CMAKE_BINARY_DIR}/release-files")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/tether.ini.in "${out}/tether.ini" @ONLY)
  set(changelog_in ${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in)
  add_custom_command(OUTPUT "${out}/changelog"
    COMMAND ${CMAKE_COMMAND} "-DHEADER=${TETHER_VERSION_HEADER}" "-DINPUT=${changelog_in}"
            "-DOUTPUT=${out}/changelog" "-DDEB_DATE=${DEB_DATE}"
            -P ${CMAKE_SOURCE_DIR}/cmake/version_file.cmake
    DEPENDS "${TETHER_VERSION_HEADER}" "${changelog_in}" ${CMAKE_SOURCE_DIR}/cmake/version_file.cmake
    VERBATIM)
  tether_readme_part("${out}/README" UNIX "Download and deploy on Linux" "Commands" "The INI file")
  # gzip -n: no name or time in the header.
  set(gzipped)
  foreach(pair "changelog;${out}/changelog" "tether.8;${CMAKE_SOURCE_DIR}/packaging/debian/tether.8")
    list(GET pair 0 name)
    list(GET pair 1 source)
    add_custom_command(OUTPUT "${out}/${name}.gz"
      COMMAND gzip -9nc "${source}" > "${out}/${name}.gz"
      DEPENDS "${source}" VERBATIM)
    list(APPEND gzipped "${out}/${name}.gz")
  endforeach()
  add_custom_target(tether_release_files ALL DEPENDS ${gzipped})
  add_dependencies(tether_release_files tether_version)
  install(TARGETS tether RUNTIME DESTINATION lib/tether)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright "${out}/README" "${out}/changelog.gz"
    DESTINATION share/doc/tether)
  install(FILES "${out}/tether.ini" DESTINATION share/doc/tether/examples)
  install(FILES "${out}/tether.8.gz" DESTINATION share/man/man8)
  set(CPACK_GENERATOR DEB PARENT_SCOPE)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr PARENT_SCOPE)
  set(CPACK_STRIP_FILES ON PARENT_SCOPE)
  set(CPACK_DEBIAN_PACKAGE_VERSION "${deb_version}" PARENT_SCOPE)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT PARENT_SCOPE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64 PARENT_SCOPE)
  set(CPACK_DEBIAN_PACKAGE_SECTION admin PARENT_SCOPE)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional PARENT_SCOPE)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The tether project <tether@example.org>" PARENT_SCOPE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON PARENT_SCOPE)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "default-jre-headless | java17-runtime-headless" PARENT_SCOPE)
  # The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the rest.
  set(CPACK_PACKAGE_DESCRIPTION
    "One small executable hosts the Java virtual machine through the JNI\n\
invocation interface and runs a Java application's main class in its own\n\
process. Everything that differs between installations comes from an INI\n\
file beside the executable; the application is stopped cooperatively\n\
through a TCP port on 127.0.0.1. One installed copy serves many\n\
applications through symbolic links, each reading the INI file beside\n\
its link." PARENT_SCOPE)
endfunction()

# The README's sections of these titles (with their subsections), in
# this order, as a plain text file with the given line ends.
function(tether_readme_part output newline)
  set(script "${CMAKE_SOURCE_DIR}/cmake/readme_part.cmake")
  string(REPLACE ";" "|" titles "${ARGN}")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} "-DREADME=${CMAKE_SOURCE_DIR}/README.md" "-DOUTPUT=${output}"
            "-DNEWLINE=${newline}" "-DTITLES=${titles}" -P "${script}"
    DEPENDS "${CMAKE_SOURCE_DIR}/README.md" "${script}" VERBATIM)
  string(MAKE_C_IDENTIFIER "readme_${output}" target)
  add_custom_target(${target} ALL DEPENDS "${output}")
endfunction()
