# The Debian packages, made by `cpack -G DEB` in the build folder from this
# one build: one package per install component, named as the component
# (roredar, gearloft-patch), the programs stripped, installed under /usr,
# with the dependencies that dpkg-shlibdeps reads from the programs. Each
# package carries the copyright file and the changelog Debian expects.
include(GNUInstallDirs)

set(GEARLOFT_PACKAGES roredar)
if(GEARLOFT_BUILD_WIZARD)
  list(APPEND GEARLOFT_PACKAGES gearloft-patch)
endif()
# The C library's folder installs into these two components; its settings
# are below.
if(GEARLOFT_BUILD_LIBRARY)
  list(APPEND GEARLOFT_PACKAGES libgearloft1 libgearloft-dev)
endif()
# Every file installed belongs to one of these packages.
get_cmake_property(components COMPONENTS)
foreach(component ${components})
  if(NOT component IN_LIST GEARLOFT_PACKAGES)
    message(FATAL_ERROR "Files are installed for '${component}', which is none of the packages ${GEARLOFT_PACKAGES}")
  endif()
endforeach()

set(changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
# -n: no name or time stamp inside the compressed file.
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND sh -c "gzip -9 -n -c \"$0\" >\"$1.part\" && mv \"$1.part\" \"$1\"" ${GEARLOFT_CHANGELOG} ${changelog_gz}
  DEPENDS ${GEARLOFT_CHANGELOG}
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog_gz})
foreach(package ${GEARLOFT_PACKAGES})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog_gz}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${package})
endforeach()

set(CPACK_PACKAGE_NAME gearloft)
set(CPACK_PACKAGE_VENDOR "Gearloft")
set(CPACK_PACKAGE_CONTACT "Gearloft support <support@gearloft.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.gearloft.example/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Named, so that a build with one package still calls it by its name.
set(CPACK_COMPONENTS_ALL ${GEARLOFT_PACKAGES})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SOURCE gearloft)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/GearloftPackageStrip.cmake)
set(CPACK_GEARLOFT_OBJCOPY ${CMAKE_OBJCOPY})
# The release's date on every file and archive member (CPack reads it from
# the environment), and each package's own summary line.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/CPackProjectConfig.cmake)
file(
  CONFIGURE
  OUTPUT ${CPACK_PROJECT_CONFIG_FILE}
  CONTENT
    "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${GEARLOFT_SOURCE_DATE_EPOCH})\nendif()\nunset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)\n"
  @ONLY)

# Descriptions: the summary, then lines of at most 80 columns as the
# package's control file shows them.
foreach(package ${GEARLOFT_PACKAGES})
  string(TOUPPER ${package} component)
  set(CPACK_DEBIAN_${component}_PACKAGE_NAME ${package})
endforeach()
string(CONCAT CPACK_DEBIAN_ROREDAR_DESCRIPTION
       "binary patch tool for release engineers\n"
       "roredar computes, applies and inspects Gearloft binary patch files: the\n"
       "classic form, the smaller --best and the much smaller --compact form,\n"
       "each sealed with a SHA-256 checksum and verified by default. A new file\n"
       "is put in place only when the whole run has succeeded.")
string(CONCAT CPACK_DEBIAN_GEARLOFT-PATCH_DESCRIPTION
       "wizard that upgrades one program file with a Gearloft patch\n"
       "gearloft-patch is the five-page desktop wizard with which an end user\n"
       "chooses the original file, the patch file and where to save the new file,\n"
       "then applies the patch. A wrong original, a damaged patch or a full disk\n"
       "leaves nothing behind. The patch engine is linked into the program.")
string(CONCAT CPACK_DEBIAN_LIBGEARLOFT1_DESCRIPTION
       "Gearloft binary patch library\n"
       "The shared library with the C interface of the Gearloft patch engine:\n"
       "computing, applying and inspecting binary patch files from a program of\n"
       "one's own, such as an updater.")
string(CONCAT CPACK_DEBIAN_LIBGEARLOFT-DEV_DESCRIPTION
       "Gearloft binary patch library (development files)\n"
       "The header gearloft/gearloft.h, the static library, the pkg-config file\n"
       "and the CMake package of the Gearloft patch library.")
set(CPACK_DEBIAN_LIBGEARLOFT1_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBGEARLOFT-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBGEARLOFT-DEV_PACKAGE_DEPENDS "libgearloft1 (= ${PROJECT_VERSION})")
# The shlibs file that lets other packages depend on the library, and the
# ldconfig trigger (CPack's own would call ldconfig from maintainer scripts).
set(CPACK_DEBIAN_LIBGEARLOFT1_PACKAGE_CONTROL_EXTRA ${GEARLOFT_LIBRARY_CONTROL})
set(CPACK_DEBIAN_LIBGEARLOFT1_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/GearloftPackageTriggers.cmake)
include(CPack)
