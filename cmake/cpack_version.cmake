# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE): the
# version the programs were built with, from the version header, names
# every artifact, whatever the work tree said when it was configured.
#   CPACK_TETHER_VERSION_HEADER, CPACK_TETHER_ARCH (the zips' "x64" or "x86")
file(STRINGS "${CPACK_TETHER_VERSION_HEADER}" version_line REGEX "^#define TETHER_VERSION_TEXT ")
string(REGEX REPLACE "^#define TETHER_VERSION_TEXT \"(.*)\"$" "\\1" version "${version_line}")
set(CPACK_PACKAGE_VERSION "${version}")
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "tether-${version}-windows-${CPACK_TETHER_ARCH}")
elseif(CPACK_GENERATOR STREQUAL "DEB")
  # A Debian version may not hold "-" in a native package: "+dirty".
  string(REPLACE "-" "+" deb_version "${version}")
  set(CPACK_DEBIAN_PACKAGE_VERSION "${deb_version}")
endif()
