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
                # Past six passes two letters, so that no pass repeats
                # another (for the large inputs).
                set mark [string index "qxzjkv" [expr {($pass - 1) % 6}]]
                if {$pass > 6} {
                    append mark [string index "qxzjkv" [expr {($pass - 7) / 6 % 6}]]
                }
                set text [markWords $text $mark]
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

# ---- Families that attack the longest-seed search. Each makes two texts
# of TOKENS tokens each (a word with its one space is a token). Shared
# words come from small vocabularies, so that each occurs often but below
# the popularity threshold (n/100 + 2 occurrences), and every seed is
# short: the matching blocks are about as many as the tokens.

# A pseudo-random number below N from the state variable X (an LCG).
proc ::bench::next {xVar n} {
    upvar 1 $xVar x
    set x [expr {($x * 1103515245 + 12345) % 2147483648}]
    expr {($x >> 8) % $n}
}

# Vocabulary chain: "w0 a0 w1 a1 ... w(V-1) a(V-1) w0 aV ..." and the same
# with b0 b1 ... in place of a0 a1 ...
proc ::bench::vocabPair {tokens vocab} {
    set old ""
    set new ""
    for {set k 0} {$k < $tokens / 2} {incr k} {
        set w w[expr {$k % $vocab}]
        append old "$w a$k "
        append new "$w b$k "
    }
    list $old $new
}

# One token repeated against the same token once every GAP tokens, with
# distinct filler between.
proc ::bench::sparsePair {tokens gap} {
    set old [string repeat "x " $tokens]
    set new ""
    for {set k 0} {$k < $tokens} {incr k} {
        if {$k % $gap == 0} {
            append new "x "
        } else {
            append new "f$k "
        }
    }
    list $old $new
}

# Ties: 200 phrases of three words, one after the other, each followed by
# a word of its own that differs between the texts. Every seed is three
# words long, and every window holds many of them.
proc ::bench::tiesPair {tokens} {
    set old ""
    set new ""
    for {set k 0} {$k < $tokens / 4} {incr k} {
        set p [expr {$k % 200}]
        set phrase "p${p}x p${p}y p${p}z "
        append old $phrase "a$k "
        append new $phrase "b$k "
    }
    list $old $new
}

# A long list whose items share most words: 50 item texts of six words,
# each item ending in a value that differs in every row (10 tokens a row;
# the tags and line ends are popular, so they break the seeds).
proc ::bench::listPair {tokens} {
    set old "<ul>\n"
    set new "<ul>\n"
    for {set k 0} {$k < $tokens / 10} {incr k} {
        set t [expr {$k % 50}]
        set item "t${t}a t${t}b t${t}c t${t}d t${t}e t${t}f "
        append old "<li>" $item "v$k</li>\n"
        append new "<li>" $item "u$k</li>\n"
    }
    append old "</ul>\n"
    append new "</ul>\n"
    list $old $new
}

# A vocabulary chain of TOKENS/2 tokens, twice in each text.
proc ::bench::chain2Pair {tokens vocab} {
    lassign [vocabPair [expr {$tokens / 2}] $vocab] old new
    list $old$old $new$new
}

# A chain whose shared words are drawn at random from the vocabulary (the
# same draw in both texts) instead of in turn.
proc ::bench::shuffledPair {tokens vocab} {
    set old ""
    set new ""
    set x 4711
    for {set k 0} {$k < $tokens / 2} {incr k} {
        set w w[next x $vocab]
        append old "$w a$k "
        append new "$w b$k "
    }
    list $old $new
}

# ---- Families that attack the division: work that a deeper level would
# redo because what an earlier level found was cut off with a block.

# An Euler circuit, as a list of vertices, of the graph on V vertices with
# the steps +1, +2, +3 (mod V): every two-word step of a walk on that graph
# occurs in it exactly once.
proc ::bench::eulerCircuit {v} {
    for {set u 0} {$u < $v} {incr u} { set out($u) {1 2 3} }
    set stack {0}
    set circuit {}
    while {[llength $stack]} {
        set u [lindex $stack end]
        if {[llength $out($u)]} {
            set step [lindex $out($u) 0]
            set out($u) [lrange $out($u) 1 end]
            lappend stack [expr {($u + $step) % $v}]
        } else {
            lappend circuit $u
            set stack [lrange $stack 0 end-1]
        }
    }
    lreverse $circuit
}

# Stale runs: D, an Euler circuit of 110 words e0 ... e109 (steps +1..+3),
# begins the second text and is cut off by the first block. The first text
# is 4 unique words, then levels of [a walk of WALK e-words on that graph
# that never takes the step D takes next, so that no run is longer than
# RUN (2: pairs; 3: the walk may also follow D once more); then 4 unique
# words G_k]. The second text is D, the 4 unique words, G_1 G_2 ..., then
# e-words e(37t mod 110), to the length of the first. At every level each
# walk row has a run that lies in D, longer than any other run it has.
proc ::bench::stalePair {tokens {walk 200} {run 2}} {
    set v 110
    set d [eulerCircuit $v]
    # The vertex that D takes after each step u -> w.
    for {set k 0} {$k + 2 < [llength $d]} {incr k} {
        set after([lindex $d $k],[lindex $d [expr {$k + 1}]]) [lindex $d [expr {$k + 2}]]
    }
    set old "u0 u1 u2 u3 "
    set gs ""
    set x 99
    set level 0
    set count 4
    while {$count < $tokens} {
        set prev -1
        set w [next x $v]
        set follow 0
        for {set t 0} {$t < $walk && $count < $tokens} {incr t} {
            append old "e$w "
            incr count
            set steps {1 2 3}
            set nw [expr {($w + [lindex $steps [next x 3]]) % $v}]
            if {$prev >= 0 && [info exists after($prev,$w)]} {
                set taken $after($prev,$w)
                if {$nw == $taken && ($run < 3 || $follow)} {
                    set nw [expr {($w + 1 + ($nw - $w + $v) % $v % 3) % $v}]
                }
                set follow [expr {$nw == $taken}]
            } else {
                set follow 0
            }
            set prev $w
            set w $nw
        }
        set g "g${level}a g${level}b g${level}c g${level}d "
        append old $g
        append gs $g
        incr count 4
        incr level
    }
    set new ""
    foreach u $d { append new "e$u " }
    append new "u0 u1 u2 u3 " $gs
    set have [expr {[llength $d] + 4 + 4 * $level}]
    for {set t 0} {$have < $count} {incr t; incr have} {
        append new "e[expr {(37 * $t) % $v}] "
    }
    list $old $new
}

# A staircase of nested suffixes: the blocks P[0:], P[1:], P[2:], ... of
# one phrase P of unique words, each followed by a word that differs
# between the texts; then, in the first text only, copies of the whole of
# P. The division goes |P| levels deep, and at each the runs of every copy
# lie in the block just cut off. PREFIXES takes P[:m], P[:m-1], ...
# instead; COPIESIN b puts the copies in the second text.
proc ::bench::staircasePair {tokens {shape suffixes} {copiesIn a}} {
    # Half the tokens in the staircase: m (m + 3) / 2 of them.
    set m [expr {int(sqrt($tokens))}]
    set phrase {}
    for {set k 0} {$k < $m} {incr k} { lappend phrase "p$k " }
    set old ""
    set new ""
    for {set k 0} {$k < $m} {incr k} {
        set part [expr {$shape eq "suffixes" ? [lrange $phrase $k end]
            : [lrange $phrase 0 end-$k]}]
        append old [join $part ""] "x$k "
        append new [join $part ""] "y$k "
    }
    set copy [join $phrase ""]
    set more [expr {($tokens - [llength $old]) / ($m + 1)}]
    set copies ""
    for {set c 0} {$c < $more} {incr c} { append copies $copy "c$c " }
    if {$copiesIn eq "a"} { append old $copies } else { append new $copies }
    list $old $new
}

# Two phrases of 150 unique words laid out as a Fibonacci word (A -> AB,
# B -> A) to TOKENS tokens; the second text is the same with one word
# changed in every copy, at a place that moves from copy to copy. Many
# equal copies, each cut into pieces at a different place.
proc ::bench::fibonacciPair {tokens} {
    set len 150
    set word A
    while {[string length $word] * $len < $tokens} {
        set word [string map {A AB B A} $word]
    }
    set old ""
    set new ""
    set count 0
    set edit 0
    foreach c [split $word ""] {
        if {$count >= $tokens} break
        set at [expr {(37 * $edit) % $len}]
        incr edit
        for {set k 0} {$k < $len} {incr k} {
            append old "$c$k "
            append new [expr {$k == $at ? "z$edit " : "$c$k "}]
        }
        incr count $len
    }
    list $old $new
}

# Dense tokens: every token two bytes, one of 93 printable characters
# (all but the space and "<") followed by one of five white-space
# characters, drawn at random for each text: a vocabulary of 465, so that
# nothing is popular and every token of both texts is indexed and seeds.
proc ::bench::densePair {tokens} {
    set chars {}
    for {set c 0x21} {$c <= 0x7e} {incr c} {
        if {$c != 0x3c} { lappend chars [format %c $c] }
    }
    set spaces [list " " "\t" "\n" "\f" "\r"]
    set words {}
    foreach c $chars { foreach s $spaces { lappend words $c$s } }
    set pair {}
    foreach x {1234 5678} {
        set text {}
        for {set k 0} {$k < $tokens} {incr k} {
            lappend text [lindex $words [next x 465]]
        }
        lappend pair [join $text ""]
    }
    return $pair
}

# ---- Large inputs (opt-in): MB million characters per side.

# White space: spaces, and the same with a newline every 4096 characters.
proc ::bench::spacePair {mb} {
    set n [expr {int($mb * 1000000)}]
    set old [string repeat " " $n]
    set line "[string repeat " " 4095]\n"
    set new [string range [string repeat $line [expr {$n / 4096 + 1}]] 0 [expr {$n - 1}]]
    list $old $new
}

# input: {corpus NAME} | {realistic MB} | {chain TOKENS} | {space MB}
#      | {vocab TOKENS V} | {sparse TOKENS GAP} | {ties TOKENS}
#      | {list TOKENS} | {chain2 TOKENS V} | {shuffled TOKENS V}
#      | {stale TOKENS ?WALK? ?RUN?} | {staircase TOKENS ?SHAPE? ?COPIESIN?}
#      | {fibonacci TOKENS} | {dense TOKENS}
proc ::bench::makePair {dir input} {
    set args [lassign $input kind]
    switch -- $kind {
        corpus { corpusPair $dir {*}$args }
        realistic { realisticPair $dir {*}$args }
        chain { chainPair {*}$args }
        space { spacePair {*}$args }
        vocab { vocabPair {*}$args }
        sparse { sparsePair {*}$args }
        ties { tiesPair {*}$args }
        list { listPair {*}$args }
        chain2 { chain2Pair {*}$args }
        shuffled { shuffledPair {*}$args }
        stale { stalePair {*}$args }
        staircase { staircasePair {*}$args }
        fibonacci { fibonacciPair {*}$args }
        dense { densePair {*}$args }
        default { error "unknown input kind \"$kind\"" }
    }
}
