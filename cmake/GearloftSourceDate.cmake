# The one date a release shows (in the manual pages, on the files of the
# packages): SOURCE_DATE_EPOCH when the environment sets it, else the time of
# the changelog's latest entry, so two builds of one commit give the same
# bytes whatever day they run.
set(GEARLOFT_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${GEARLOFT_CHANGELOG})
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(GEARLOFT_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  # The entry's trailer: " -- Name <address>  Day, DD Mon YYYY HH:MM:SS +ZZZZ".
  file(STRINGS ${GEARLOFT_CHANGELOG} trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*>  " "" date "${trailer}")
  execute_process(COMMAND date -u -d "${date}" +%s OUTPUT_VARIABLE GEARLOFT_SOURCE_DATE_EPOCH
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT GEARLOFT_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "No release date: SOURCE_DATE_EPOCH is not a number of seconds, "
                      "or ${GEARLOFT_CHANGELOG} has no entry with a date")
endif()
