# Pages whose paragraphs draw on a small vocabulary, with a known set of
# one-word edits, for judging the alignment of tagsift-diff's reading
# views.  The same arguments always give the same texts.

namespace eval ::bench {}

# A pseudo-random number below n from the state variable x (an LCG).
proc ::bench::draw {xVar n} {
    upvar 1 $xVar x
    set x [expr {($x * 1103515245 + 12345) % 2147483648}]
    expr {($x >> 8) % $n}
}

# A vocabulary of n made-up words, distinct, two to four syllables.
proc ::bench::vocabulary {n seed} {
    set syllables {ba ko ri tem sa lun do fi gar pe mo zu ten ka vi nor}
    set x $seed
    set words {}
    while {[llength $words] < $n} {
        set w ""
        for {set k [expr {2 + [draw x 3]}]} {$k > 0} {incr k -1} {
            append w [lindex $syllables [draw x [llength $syllables]]]
        }
        if {$w ni $words} {
            lappend words $w
        }
    }
    return $words
}

# An old and a new page of about size characters: paragraphs of 6 to 30
# words drawn from a vocabulary of vocab words, each paragraph with an id
# when ids is true.  style "prose" ends some words with a full stop and
# puts a line end after every 8th word of a paragraph; "list" writes bare
# words, a paragraph to a line.  In the new page, permille words in a
# thousand are edited, evenly spread: replaced by another word of the
# vocabulary, deleted, or followed by an inserted word, in turn.  Returns
# {old new edited}, edited being the number of words the edits touched, a
# replaced word counting once on each side.
proc ::bench::vocabPage {size vocab permille ids style {seed 1}} {
    set words [vocabulary $vocab $seed]
    set x [expr {$seed * 7919 + $vocab}]
    set old "<!DOCTYPE html>\n<html><head><title>List</title></head><body>\n"
    set new $old
    set edited 0
    set kind 0
    set step [expr {max(1, round(1000.0 / $permille))}]
    set count 0
    set prose [expr {$style eq "prose"}]
    for {set p 1} {[string length $old] < $size} {incr p} {
        set open [expr {$ids ? "<p id=\"p$p\">" : "<p>"}]
        append old $open
        append new $open
        set n [expr {6 + [draw x 25]}]
        for {set k 1} {$k <= $n} {incr k} {
            set w [lindex $words [draw x $vocab]]
            if {$prose && ($k == $n || [draw x 9] == 0)} {
                append w .
            }
            set sep [expr {$k == $n ? "" : $prose && $k % 8 == 0 ? "\n" : " "}]
            append old $w $sep
            if {[incr count] % $step != $step / 2} {
                append new $w $sep
                continue
            }
            switch [expr {[incr kind] % 3}] {
                0 {
                    set v $w
                    while {$v eq $w} {
                        set v [lindex $words [draw x $vocab]]
                    }
                    append new $v $sep
                    incr edited 2
                }
                1 {
                    incr edited
                }
                2 {
                    append new $w " " [lindex $words [draw x $vocab]] $sep
                    incr edited
                }
            }
        }
        append old "</p>\n"
        append new "</p>\n"
    }
    append old "</body></html>\n"
    append new "</body></html>\n"
    list $old $new $edited
}
