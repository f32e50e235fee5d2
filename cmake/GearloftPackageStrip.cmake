# Run by CPack on the staged files before it packs them: what Debian's own
# packaging strips besides the symbols, the compilers' .comment and .note
# sections, from every program and shared library.
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(file ${staged})
  if(IS_SYMLINK ${file} OR NOT file MATCHES "/bin/[^/]+$|/lib[^/]*\\.so(\\.[0-9]+)*$")
    continue()
  endif()
  execute_process(COMMAND ${CPACK_GEARLOFT_OBJCOPY} --remove-section=.comment --remove-section=.note ${file}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objcopy could not clean ${file}")
  endif()
endforeach()
