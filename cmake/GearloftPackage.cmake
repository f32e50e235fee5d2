# The Debian package, made by `cpack -G DEB` in the build folder: both
# programs stripped, installed under /usr, with the dependencies that
# dpkg-shlibdeps reads from the programs themselves.
set(CPACK_PACKAGE_NAME gearloft)
set(CPACK_PACKAGE_VENDOR "Gearloft")
set(CPACK_PACKAGE_CONTACT "Gearloft support <support@gearloft.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "binary patch system: the roredar tool and the patch wizard")
# Lines of at most 80 columns, as the package's control file shows them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Computes, applies and inspects binary patch files. roredar is the\n"
       "command-line tool for release engineers; gearloft-patch is the five-page\n"
       "wizard with which an end user upgrades one program file.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.gearloft.example/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
