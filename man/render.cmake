# Renders one scdoc source to a manual page and a gzip copy of it. The date
# in the page is the release's (EPOCH, seconds since 1970), not the day of
# the build.
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${PAGE}.part RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${PAGE}.part)
  message(FATAL_ERROR "scdoc could not render ${SOURCE}")
endif()
file(RENAME ${PAGE}.part ${PAGE})
# -n: no name or time stamp inside, so the same page gives the same bytes.
execute_process(COMMAND gzip -9 -n -c ${PAGE} OUTPUT_FILE ${PAGE}.gz.part RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${PAGE}.gz.part)
  message(FATAL_ERROR "gzip could not compress ${PAGE}")
endif()
file(RENAME ${PAGE}.gz.part ${PAGE}.gz)
