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

# Resident memory of this process, for the checks that memory stays bounded.
proc residentKiB {} {
    set f [open /proc/self/status]
    set status [read $f]
    close $f
    regexp {VmRSS:\s+(\d+)} $status -> kib
    return $kib
}
testConstraint procfs [file readable /proc/self/status]
# A sanitizer holds freed memory back for a while (AddressSanitizer's
# quarantine), so resident memory grows without a leak; the checks built
# on it run where there is no sanitizer or no quarantine (the sanitizer
# build runs them once more with the quarantine off).
testConstraint residentMemory [expr {[testConstraint procfs] && (
    ![info exists ::env(TAGSIFT_SANITIZED)]
    || ([info exists ::env(ASAN_OPTIONS)]
        && [string match *quarantine_size_mb=0* $::env(ASAN_OPTIONS)]))}]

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

# A page-like text of n paragraphs drawn by a small generator from seed;
# with every tenth word replaced, the second text of a pair.
proc generatedPage {seed n {changed 0}} {
    set words {the a of and <b>bold</b> <em>it</em> <a href='x'>link</a>
               </a> word text &amp; <br/> tab\t line\n}
    set x $seed
    set text ""
    for {set p 0} {$p < $n} {incr p} {
        append text "<p>"
        for {set w 0} {$w < 40} {incr w} {
            set x [expr {($x * 1103515245 + 12345) % 2147483648}]
            if {$changed && $x % 10 == 0} {
                append text "new$x "
            } else {
                append text [lindex $words [expr {($x >> 8) % [llength $words]}]] " "
            }
        }
        append text "</p>\n"
    }
    return $text
}
