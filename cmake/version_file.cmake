# Configures a packaged file that names the version from the version
# header at build time, so that it says what the programs say.
#   HEADER, INPUT, OUTPUT; DEB_DATE for the Debian changelog
file(STRINGS "${HEADER}" version_line REGEX "^#define TETHER_VERSION_TEXT ")
string(REGEX REPLACE "^#define TETHER_VERSION_TEXT \"(.*)\"$" "\\1" TETHER_VERSION_TEXT
       "${version_line}")
string(REPLACE "-" "+" DEB_VERSION "${TETHER_VERSION_TEXT}")
configure_file("${INPUT}" "${OUTPUT}" @ONLY)
