# Runs every *.test file of this folder. The extension is found through
# TCLLIBPATH (the build folder) or an installed copy.
package require tcltest 2.5
namespace import ::tcltest::*
configure -testdir [file dirname [file normalize [info script]]] {*}$argv
exit [runAllTests]
