# tagsift-diff -r against running tagsift-diff once per pair of files.
#
#   tclsh bench/tree.tcl BUILD_DIR ?-files N? ?-modes plain,page,words?
#                        ?-runs N? ?-corpus DIR?
#
# Builds two folders of N files each (default 500) from the corpus pairs,
# spread over ten subfolders, in a temporary folder; then, for each mode,
# times a shell-style loop that runs the program once per pair (start-up
# included) and one run of -r over the folders, and prints their wall
# times, the processor time of the programs (which a busy machine
# disturbs less) and the ratio of the wall times.  The first round of each is the cold one (the files
# just written, the program's files not yet read); -runs more rounds give
# warm figures.  The target is a ratio of at most 0.6.

set here [file dirname [file normalize [info script]]]
if {[llength $argv] < 1 || [llength $argv] % 2 == 0} {
    puts stderr "usage: tclsh bench/tree.tcl BUILD_DIR ?-files N? ?-modes plain,page,words? ?-runs N? ?-corpus DIR?"
    exit 2
}
set argv [lassign $argv build]
set opts [dict merge [dict create -files 500 -modes plain,page -runs 1 \
        -corpus [file join $here .. .. shared corpus]] $argv]
set program [file normalize [file join $build tagsift-diff]]
set corpus [dict get $opts -corpus]
set pairs {}
foreach f [lsort [glob -directory $corpus *.old.html]] {
    lappend pairs $f [string range $f 0 end-9].new.html
}
if {![llength $pairs]} {
    puts stderr "no corpus pairs in $corpus"
    exit 2
}

# The two folders: file k is corpus pair k modulo the number of pairs.
set tmp [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] \
        tagsift-tree-bench-[pid]]
set list {}
for {set k 0} {$k < [dict get $opts -files]} {incr k} {
    set rel d[expr {$k % 10}]/p[format %04d $k].html
    lassign [lrange $pairs [expr {2 * ($k % ([llength $pairs] / 2))}] end] old new
    foreach side {a b} src [list $old $new] {
        file mkdir [file dirname [file join $tmp $side $rel]]
        file copy $src [file join $tmp $side $rel]
    }
    lappend list $rel
}

proc run {args} {
    catch {exec [info nameofexecutable] {*}$args >/dev/null 2>/dev/null}
}

# The processor time of the children waited for so far, in seconds
# (user and system; 100 ticks a second on Linux).
proc childCpu {} {
    set f [open /proc/self/stat]
    set stat [read $f]
    close $f
    set fields [split [string range $stat [expr {[string last ) $stat] + 2}] end]]
    return [expr {([lindex $fields 13] + [lindex $fields 14]) / 100.0}]
}

# The wall time of script in ms, and the processor time of the programs
# it ran in seconds.
proc ms {script} {
    set c0 [childCpu]
    set t0 [clock milliseconds]
    uplevel 1 $script
    return [list [expr {[clock milliseconds] - $t0}] [expr {[childCpu] - $c0}]]
}

puts "[llength $list] files a side from [expr {[llength $pairs] / 2}] corpus pairs,\
        [exec getconf _NPROCESSORS_ONLN] cores"
foreach mode [split [dict get $opts -modes] ,] {
    set flags [dict get {plain {} page -page words -words} $mode]
    for {set round 0} {$round <= [dict get $opts -runs]} {incr round} {
        file delete -force [file join $tmp out1] [file join $tmp out2]
        file mkdir [file join $tmp out1]
        set once [ms {
            foreach rel $list {
                set out [expr {$mode eq "page" ?
                    [list -o [file join $tmp out1 [string map {/ _} $rel]]] : ""}]
                run $program {*}$flags {*}$out [file join $tmp a $rel] [file join $tmp b $rel]
            }
        }]
        set out [expr {$mode eq "page" ? [list -o [file join $tmp out2]] : ""}]
        set tree [ms {
            run $program -r {*}$flags {*}$out [file join $tmp a] [file join $tmp b]
        }]
        lassign $once once onceCpu
        lassign $tree tree treeCpu
        puts [format "%-6s %-5s once per pair %7.1f s (cpu %6.1f s)   -r %7.1f s (cpu %6.1f s)   ratio %.2f %s" \
                $mode [expr {$round ? "warm" : "cold"}] [expr {$once / 1000.0}] $onceCpu \
                [expr {$tree / 1000.0}] $treeCpu [expr {double($tree) / $once}] \
                [expr {$tree <= 0.6 * $once ? "(target met)" : "(over 0.6)"}]]
        if {$mode eq "page"} {
            set n1 [llength [glob -nocomplain -directory [file join $tmp out1] *]]
            set n2 [llength [glob -nocomplain -directory [file join $tmp out2 pages] */*]]
            if {$n1 != $n2} {
                puts "       pages differ in number: $n1 once per pair, $n2 with -r"
            }
        }
    }
}
file delete -force $tmp
