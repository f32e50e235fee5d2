# The release builds are the ones packaged, and their programs parse
# downloaded files: they take the hardening that Debian builds its own
# packages with (stack protector, _FORTIFY_SOURCE, full RELRO with -z now,
# PIE), as dpkg-buildflags names it for this system. The optimisation and
# debug levels stay the build type's. The sanitizer builds keep their own
# instrumentation only.
option(GEARLOFT_HARDEN "Build the release configurations with the distribution's hardening flags" ON)
set(release_configs Release,RelWithDebInfo,MinSizeRel)

# Every build, of every configuration, is position independent.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

# dpkg-buildflags FLAG: the hardening features only, without the base -g -O2
# and without the file prefix maps that name the folder cmake runs in.
function(gearloft_buildflags flag out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
            "DEB_${flag}_MAINT_STRIP=-g -O2" --unset=DEB_BUILD_OPTIONS --unset=DEB_${flag}_SET
            ${DPKG_BUILDFLAGS} --get ${flag}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-buildflags --get ${flag} failed")
  endif()
  separate_arguments(value UNIX_COMMAND "${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

if(GEARLOFT_HARDEN AND NOT GEARLOFT_SANITIZE AND NOT GEARLOFT_SANITIZE_THREADS)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    gearloft_buildflags(CPPFLAGS cppflags)
    gearloft_buildflags(CXXFLAGS cxxflags)
    gearloft_buildflags(LDFLAGS ldflags)
  else()
    # What Debian 12 gives, for systems without dpkg.
    set(cppflags -Wdate-time -D_FORTIFY_SOURCE=2)
    set(cxxflags -fstack-protector-strong -Wformat -Werror=format-security)
    set(ldflags -Wl,-z,relro -Wl,-z,now)
  endif()
  foreach(flag ${cppflags} ${cxxflags})
    add_compile_options($<$<CONFIG:${release_configs}>:${flag}>)
  endforeach()
  foreach(flag ${ldflags})
    add_link_options($<$<CONFIG:${release_configs}>:${flag}>)
  endforeach()
  # Two builds of one commit in different folders give the same programs:
  # the paths in them (and so the build id) name neither folder. The build
  # folder comes last, so that it wins where it lies inside the source.
  foreach(map ${PROJECT_SOURCE_DIR}=. ${PROJECT_BINARY_DIR}=build)
    add_compile_options($<$<CONFIG:${release_configs}>:-ffile-prefix-map=${map}>)
  endforeach()
endif()
