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
#   tclsh calls.tcl LIBRARY CORPUS_DIR stop MB DEADLINES RUNS
#       How soon a call stops at a time limit: the realistic pair of MB
#       million characters a side; each subcommand on it (the lists
#       those of tolist, with their string forms made) in an interpreter
#       whose time limit is each of DEADLINES (ms, a list) after the call
#       starts, RUNS times (the first run of the first deadline is cold:
#       nothing of the inputs was read before). Prints a dict:
#       {operation deadline} -> list of {ms code message}, ms being the
#       time from the call's start to its end.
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
    stop {
        lassign $argv mb deadlines runs
        lassign [::bench::realisticPair $corpus $mb] old new
        set a [tagsift tolist $old]
        set b [tagsift tolist $new]
        # The string forms, made outside the timed calls without changing
        # the values' types.
        set null [open /dev/null w]
        puts -nonewline $null $a$b
        close $null
        set child [interp create]
        $child eval [list load $lib Tagsift]
        foreach name {old new a b} {
            interp alias $child get$name {} set $name
        }
        $child eval {set o [getold]; set n [getnew]; set a [geta]; set b [getb]}
        set ops {
            tolist {tagsift tolist $o}
            compare {tagsift compare $o $n}
            "compare -changesonly" {tagsift compare $o $n -changesonly}
            getopcodes {tagsift getopcodes $a $b}
            getmatchingblocks {tagsift getmatchingblocks $a $b}
        }
        set out {}
        foreach {op script} $ops {
            foreach deadline $deadlines {
                for {set r 0} {$r < $runs} {incr r} {
                    set t0 [clock microseconds]
                    set at [expr {$t0 / 1000 + $deadline}]
                    interp limit $child time -seconds [expr {$at / 1000}] \
                        -milliseconds [expr {$at % 1000}] -granularity 1
                    set code [catch {$child eval $script} msg]
                    set ms [expr {([clock microseconds] - $t0) / 1000.0}]
                    interp limit $child time -seconds {}
                    dict lappend out [list $op $deadline] [list \
                        [format %.1f $ms] $code [string range $msg 0 40]]
                }
            }
        }
        puts $out
    }
    default { error "unknown mode \"$mode\"" }
}
