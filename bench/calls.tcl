# Single calls for run.tcl, in a process of their own (under callgrind or
# not):
#
#   tclsh calls.tcl LIBRARY CORPUS_DIR compare NAME OUT_FILE
#       compare of the corpus pair NAME once; its result, in UTF-8, to
#       OUT_FILE (for an md5 check).
#   tclsh calls.tcl LIBRARY CORPUS_DIR reuse NEW OLD_A OLD_B RUNS
#       The cost of a compare that finds the index of its new text made,
#       against one that makes it: RUNS times, "reset" (a compare of two
#       tiny texts, so that no index is left of NEW), compare OLD_A NEW
#       (first), compare OLD_B NEW (second: same new text, another old
#       one), reset, compare OLD_B NEW again (cold). Prints a dict of the
#       median times in microseconds. Under callgrind with --dump-after
#       on the command, each call is a dump of its own: 5 per run, in
#       that order.
#   tclsh calls.tcl LIBRARY CORPUS_DIR op OP INPUT...
#       tolist of both texts of the input (run.tcl's makePair), then, for
#       OP getopcodes or compare, that operation once on them.
# NEW, OLD_A and OLD_B are corpus files without .html (aria-step.new).

set here [file dirname [file normalize [info script]]]
source [file join $here inputs.tcl]

set argv [lassign $argv lib corpus mode]
load $lib Tagsift

proc elapsed {script} {
    set t0 [clock microseconds]
    uplevel 1 $script
    return [expr {[clock microseconds] - $t0}]
}
proc median {xs} {
    lindex [lsort -integer $xs] [expr {[llength $xs] / 2}]
}

switch -- $mode {
    compare {
        lassign $argv name out
        lassign [::bench::corpusPair $corpus $name] old new
        set result [tagsift compare $old $new]
        set f [open $out wb]
        puts -nonewline $f [encoding convertto utf-8 $result]
        close $f
    }
    reuse {
        lassign $argv newName aName bName runs
        set new [::bench::readPage $corpus $newName]
        set oldA [::bench::readPage $corpus $aName]
        set oldB [::bench::readPage $corpus $bName]
        set first {}; set second {}; set cold {}
        for {set r 0} {$r < $runs} {incr r} {
            tagsift compare "reset x" "reset y"
            lappend first [elapsed {tagsift compare $oldA $new}]
            lappend second [elapsed {tagsift compare $oldB $new}]
            tagsift compare "reset x" "reset y"
            lappend cold [elapsed {tagsift compare $oldB $new}]
        }
        puts [dict create first [median $first] second [median $second] \
            cold [median $cold] runs $runs]
    }
    op {
        set argv [lassign $argv op]
        lassign [::bench::makePair $corpus $argv] old new
        set a [tagsift tolist $old]
        set b [tagsift tolist $new]
        switch -- $op {
            getopcodes { tagsift getopcodes $a $b }
            compare { tagsift compare $old $new }
        }
    }
    default { error "unknown mode \"$mode\"" }
}
