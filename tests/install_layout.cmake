# Installs the build into a scratch prefix and loads the package from there
# with a tclsh that knows nothing of the build folder.
set(prefix ${BUILD_DIR}/install-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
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
file(REMOVE_RECURSE ${prefix})
