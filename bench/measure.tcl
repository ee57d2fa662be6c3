# Measures one operation on one input in a fresh process, for run.tcl:
#
#   tclsh measure.tcl LIBRARY CORPUS_DIR INPUT OP RUNS BUDGET_SECONDS ?CALL_BUDGET?
#
# OP is tolist (both texts), getopcodes (on the two token lists), compare,
# compare-cold or compare-changesonly. compare runs again and again with
# the same second text, so that every run after the first finds the index
# of that text made (warm); compare-cold gives every run a second text of
# its own (the text with its run number appended in a comment), so that
# no run finds an index another run made. Prints one dict: the median time of the runs,
# the median time of tolist on both texts in the same process (for the
# ratio), the tokens, the peak memory of the first run, and a checksum of
# the result. A first run longer than CALL_BUDGET seconds (default: no
# limit) is the only one, and the dict says over 1; the timed runs also
# stop before their time in all would pass it.
#
# Peak memory: the input texts are made first; then the kernel's peak
# resident size (VmHWM) is reset to the current one (/proc/self/clear_refs)
# and the operation runs once; its peak is VmHWM minus the resident size
# before it. For getopcodes the token lists are made before that and so do
# not count; for the others everything the operation allocates counts, as
# it runs first in its process (memory freed earlier would otherwise be
# reused unseen). For tolist that is holding the two token lists.

set here [file dirname [file normalize [info script]]]
source [file join $here inputs.tcl]

lassign $argv lib corpus input op runs budget callBudget
if {$callBudget eq ""} { set callBudget 1e9 }
load $lib Tagsift
lassign [::bench::makePair $corpus $input] old new

proc status {key} {
    set f [open /proc/self/status r]
    set s [read $f]
    close $f
    if {![regexp "$key:\\s+(\\d+)" $s -> kib]} { return -1 }
    return $kib
}

proc resetPeak {} {
    if {[catch {
        set f [open /proc/self/clear_refs w]
        puts -nonewline $f 5
        close $f
    }]} {
        return 0
    }
    return 1
}

if {$op eq "getopcodes"} {
    set a [tagsift tolist $old]
    set b [tagsift tolist $new]
}

set made 0
proc runOp {} {
    global op old new a b made
    incr made
    switch -- $op {
        tolist {
            # Both lists are held (global a, b) until the next run.
            set a [tagsift tolist $old]
            set b [tagsift tolist $new]
            return ""
        }
        getopcodes { return [tagsift getopcodes $a $b] }
        compare { return [tagsift compare $old $new] }
        compare-cold {
            # A new string each run: its index is not the one made last.
            set cold [string cat $new "<!-- run $made -->"]
            set t0 [clock microseconds]
            set result [tagsift compare $old $cold]
            set ::coldTime [expr {[clock microseconds] - $t0}]
            return $result
        }
        compare-changesonly { return [tagsift compare $old $new -changesonly] }
        default { error "unknown operation \"$op\"" }
    }
}

proc elapsed {script} {
    set t0 [clock microseconds]
    uplevel 1 $script
    return [expr {[clock microseconds] - $t0}]
}

proc median {xs} {
    set xs [lsort -integer $xs]
    set n [llength $xs]
    if {$n % 2} { return [lindex $xs [expr {$n / 2}]] }
    return [expr {([lindex $xs [expr {$n / 2 - 1}]] + [lindex $xs [expr {$n / 2}]]) / 2}]
}

# The first run: peak memory (and a time sample if nothing else fits).
set reset [resetPeak]
set base [status VmRSS]
set first [elapsed {set result [runOp]}]
if {$op eq "compare-cold"} { set first $::coldTime }
set peak [expr {[status VmHWM] - $base}]
if {$op eq "tolist"} {
    set crc ""
} else {
    set bytes [encoding convertto utf-8 $result]
    set crc [format %08x-%08x-%d [zlib crc32 $bytes] [zlib adler32 $bytes] \
        [string length $bytes]]
    unset bytes
}

# Then the timed runs, the operation and tolist of both texts in turn,
# until RUNS of each or the time budget (but at least one) is spent.
set times {}
set listTimes {}
set start [clock seconds]
set over [expr {$first > $callBudget * 1e6}]
if {$over} {
    lappend times $first
}
set spent $first
while {[llength $times] < $runs} {
    if {$over || $spent + $first > $callBudget * 1e6} {
        # No time for another run: the first one is the time, and one
        # tolist of both texts is still made, for the ratio.
        if {[llength $times] == 0} {
            lappend times $first
        }
        lappend listTimes [elapsed {
            set la [tagsift tolist $old]
            set lb [tagsift tolist $new]
        }]
        break
    }
    if {$op eq "compare-cold"} {
        set result [runOp]
        lappend times $::coldTime
    } elseif {$op ne "tolist"} {
        lappend times [elapsed {set result [runOp]}]
    }
    set result ""
    lappend listTimes [elapsed {
        set la [tagsift tolist $old]
        set lb [tagsift tolist $new]
    }]
    if {$op eq "tolist"} {
        lappend times [lindex $listTimes end]
    }
    incr spent [expr {$op eq "tolist" ? 0 : [lindex $times end]}]
    if {[clock seconds] - $start > $budget} break
}
set tokens [expr {[llength $la] + [llength $lb]}]

puts [dict create op $op tokens $tokens runs [llength $times] \
    median [median $times] first $first tolist [median $listTimes] \
    peak $peak reset $reset crc $crc over $over \
    bytes [expr {[string length $old] + [string length $new]}] \
    utf8 [expr {[string length [encoding convertto utf-8 $old]]
        + [string length [encoding convertto utf-8 $new]]}]]
