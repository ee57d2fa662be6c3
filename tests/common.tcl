# Shared by the test files: loads the extension and locates the page pairs
# used for end-to-end checks.
package require tcltest 2.5
namespace import -force ::tcltest::*
package require tagsift

# The folder of real page revisions, kept beside the project; tests that
# need it are skipped where it is absent.
set ::corpusDir [file normalize [file join [file dirname [info script]] .. .. shared corpus]]
if {[info exists ::env(TAGSIFT_CORPUS)]} {
    set ::corpusDir $::env(TAGSIFT_CORPUS)
}
testConstraint corpus [file isdirectory $::corpusDir]
if {![testConstraint corpus]} {
    puts "corpus folder $::corpusDir not found: tests over real pages are skipped"
}

proc corpusPairs {} {
    set names {}
    foreach f [lsort [glob -nocomplain -directory $::corpusDir *.old.html]] {
        lappend names [string range [file tail $f] 0 end-9]
    }
    return $names
}

proc readCorpus {name which} {
    set f [open [file join $::corpusDir $name.$which.html] r]
    fconfigure $f -encoding utf-8
    set text [read $f]
    close $f
    return $text
}
