# Installs the build into a scratch prefix. A tclsh that knows nothing of
# the build folder must load the package from lib/tcltk there, and the
# installed tagsift-diff must find it alone. The manual pages must be
# installed too.
set(prefix ${BUILD_DIR}/install-tools-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(page share/man/man1/tagsift-diff.1 share/man/mann/tagsift.n)
  if(NOT EXISTS ${prefix}/${page})
    message(FATAL_ERROR "not installed: ${page}")
  endif()
endforeach()
file(WRITE ${prefix}/check.tcl
  "set auto_path [linsert $auto_path 0 [lindex $argv 0]]\n"
  "puts [package require tagsift]\n"
  "puts [file dirname [lindex [lsearch -inline -index 1 [info loaded] Tagsift] 0]]\n"
  "puts [tagsift compare {<p>a b</p>} {<p>a c</p>}]\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TCLLIBPATH
                        ${TCLSH} ${prefix}/check.tcl ${prefix}/lib/tcltk
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected "1.0\n${prefix}/lib/tcltk/tagsift1.0\n<p>a <del>b</del><ins>c</ins></p>\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "installed package: rc=${rc}\n${out}${err}")
endif()

file(WRITE ${prefix}/old.html "<p>a b</p>")
file(WRITE ${prefix}/new.html "<p>a c</p>")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TCLLIBPATH
                        --unset=TAGSIFT_LIBRARY
                        ${TCLSH} ${prefix}/bin/tagsift-diff
                        ${prefix}/old.html ${prefix}/new.html
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT out STREQUAL "<p>a <del>b</del><ins>c</ins></p>")
  message(FATAL_ERROR "installed tagsift-diff: rc=${rc}\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TCLLIBPATH
                        --unset=TAGSIFT_LIBRARY
                        ${TCLSH} ${prefix}/bin/tagsift-diff -page
                        ${prefix}/old.html ${prefix}/new.html
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT out MATCHES "id=\"tagsift-bar\"" OR NOT out MATCHES "</script>")
  message(FATAL_ERROR "installed tagsift-diff -page: rc=${rc}\n${out}${err}")
endif()
file(REMOVE_RECURSE ${prefix})
