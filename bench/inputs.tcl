# The benchmark's inputs, made at run time: the corpus pairs as they are,
# realistic texts of a given size built from the corpus pages, and chains.
# Every input is a pair {old new} of texts; the same input always gives the
# same texts.

namespace eval ::bench {
    # One revision of each distinct page: about 2.9 million characters.
    # Past them the pages come again with a letter added to every word
    # outside tags, so that the text stays distinct: joining two revisions
    # of one page instead makes the longest-block method align them
    # crosswise (at 4 MB a quarter of the text would still match), which
    # measures another kind of input.
    variable pages {
        aria-step.old htmlaam-near.old coreaam-near.old cppguide-step.old
        dpub-near.old jsguide-step.old javaguide-step.old
    }
    # One edit per this many characters, whatever the size.
    variable editEvery 4096
}

proc ::bench::readPage {dir file} {
    set f [open [file join $dir $file.html] r]
    fconfigure $f -encoding utf-8
    set text [read $f]
    close $f
    return $text
}

# The corpus pair NAME.old.html / NAME.new.html.
proc ::bench::corpusPair {dir name} {
    list [readPage $dir $name.old] [readPage $dir $name.new]
}

# MB million characters of the corpus pages joined (the last one cut at a
# line end; past the distinct pages, see above), and a copy with one edit
# every editEvery characters: a word replaced, deleted or inserted, in
# turn, at a pseudo-random place.
proc ::bench::realisticPair {dir mb} {
    variable pages
    variable editEvery
    set size [expr {int($mb * 1000000)}]
    set old ""
    for {set pass 0} {[string length $old] < $size} {incr pass} {
        foreach page $pages {
            if {[string length $old] >= $size} break
            set text [readPage $dir $page]
            if {$pass > 0} {
                set text [markWords $text [string index "qxzjkv" [expr {($pass - 1) % 6}]]]
            }
            append old $text
        }
    }
    set cut [string last "\n" $old $size]
    set old [string range $old 0 [expr {$cut < 0 ? $size - 1 : $cut}]]

    set new ""
    set from 0
    set x 12345
    set n [string length $old]
    for {set k 0} {($k + 1) * $editEvery <= $n} {incr k} {
        set x [expr {($x * 1103515245 + 12345) % 2147483648}]
        set at [expr {$k * $editEvery + ($x >> 8) % $editEvery}]
        # The word after the next space.
        set space [string first " " $old $at]
        if {$space < 0 || $space + 1 >= ($k + 1) * $editEvery} continue
        set start [expr {$space + 1}]
        if {![regexp -indices -start $start {[\s<]} $old end]} continue
        set end [lindex $end 0]
        if {$end <= $start} continue
        append new [string range $old $from [expr {$start - 1}]]
        switch [expr {$k % 3}] {
            0 { append new "edited$k"; set from $end }
            1 { set from $end }
            2 { append new "added$k "; set from $start }
        }
    }
    append new [string range $old $from end]
    list $old $new
}

# TEXT with MARK added to every word (run of ASCII letters) outside tags.
proc ::bench::markWords {text mark} {
    set out ""
    set from 0
    foreach range [regexp -all -indices -inline {<[^>]*>?} $text] {
        lassign $range start end
        append out [regsub -all {[A-Za-z]+} \
                [string range $text $from [expr {$start - 1}]] "&$mark"] \
            [string range $text $start $end]
        set from [expr {$end + 1}]
    }
    append out [regsub -all {[A-Za-z]+} [string range $text $from end] "&$mark"]
}

# Texts of TOKENS tokens each, "s0 a0 s1 a1 ..." and "s0 b0 s1 b1 ...":
# every other word differs.
proc ::bench::chainPair {tokens} {
    set old ""
    set new ""
    for {set i 0} {$i < $tokens / 2} {incr i} {
        append old "s$i a$i "
        append new "s$i b$i "
    }
    list $old $new
}

# input: {corpus NAME} | {realistic MB} | {chain TOKENS}
proc ::bench::makePair {dir input} {
    lassign $input kind arg
    switch -- $kind {
        corpus { corpusPair $dir $arg }
        realistic { realisticPair $dir $arg }
        chain { chainPair $arg }
        default { error "unknown input kind \"$kind\"" }
    }
}
