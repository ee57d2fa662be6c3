# Creates interpreters that load the extension, use its index, and are
# deleted again, for valgrind to watch. Tcl serves small blocks from its
# own pools, which valgrind cannot look into, so the index here is large
# enough for its copy of the sequence and its hash buckets to come from
# the system allocator.
set lib $::env(TAGSIFT_LIBRARY)
set big {}
for {set i 0} {$i < 6000} {incr i} { lappend big word$i }
# Two texts of some 15 KB that differ in ten places: their token lists,
# the output and the copy of the indexed sequence are large blocks.
set old {}
set new {}
for {set i 0} {$i < 1000} {incr i} {
    append old "<p>w$i [expr {$i % 3}]</p>"
    append new "<p>w$i [expr {$i % 100 ? $i % 3 : 9}]</p>"
}
for {set n 0} {$n < 20} {incr n} {
    set child [interp create]
    $child eval [list load $lib Tagsift]
    $child eval [list set big $big]
    $child eval [list set old $old]
    $child eval [list set new $new]
    $child eval {
        tagsift compare "<p>one two three</p>" "<p>one four three</p>"
        set b {}
        for {set i 0} {$i < 300} {incr i} { lappend b w[expr {$i % 7}] }
        tagsift getopcodes {w1 w2 w3} $b
        tagsift getopcodes {word1 word2} $big
        # A second load replaces the command; the first record goes too.
        load {} Tagsift
        tagsift getmatchingblocks {x y} $big
        tagsift compare $old $new
        tagsift compare $new $old -changesonly
    }
    interp delete $child
}
# A call made from a limit handler, at the first question another call
# asks, with other inputs: each has an index of its own, and the one kept
# is freed with the interpreter.
set child [interp create]
$child eval [list load $lib Tagsift]
$child eval [list set big $big]
interp limit $child commands -granularity 1 \
    -value [$child eval info cmdcount] -command [list apply {{child} {
        interp limit $child commands -value {}
        $child eval {tagsift getopcodes {p q} {q r s}; tagsift compare x y}
    }} $child]
$child eval {tagsift getopcodes {word1 word2} $big}
interp delete $child
# The main interpreter's command is renamed away while holding an index.
load $lib Tagsift
tagsift getopcodes {a b c} $big
rename tagsift {}
