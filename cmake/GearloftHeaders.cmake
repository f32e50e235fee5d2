# Each library sees only the headers of what it links. gearloft_headers()
# gives a target an include folder of its own in the build tree, holding links
# to the source folders (or single headers) it offers, so that a header keeps
# its full path ("engine/format/header.h") while a library that does not link
# the one offering it cannot find it: the apply half cannot include a compute
# header, and the platform nothing above it.
function(gearloft_headers target scope)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  foreach(path ${ARGN})
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${root}/${path})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
