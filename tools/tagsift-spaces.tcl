# Changes of white space alone outside the elements known to keep it
# (preTokens): whether they show depends on the page's style sheet, which
# only the browser knows.  The new white space of each is wrapped in a
# plain span of the page's own that changes nothing of the rendering; the
# frame's script (tagsift-inner.js) looks at each at load and, where the
# page keeps its white space (white-space: pre, pre-wrap, pre-line or
# break-spaces), draws it as a numbered change, as spaceChange does.

namespace eval ::tagsiftdiff {
    # White space drawn as symbols: a space as a middle dot, a tab as an
    # arrow, a line end as a return symbol.
    variable spaceSymbols {" " "\u00b7" "\t" "\u2192" "\n" "\u23ce" "\r" "" "\v" "" "\f" ""}
}

# The html of the new side of a change of white space alone (opcode op of
# token lists la and lb, at offset offB of the new text, regions regB)
# that renderPage counts apart: where it stands in a run of shown text,
# the new text in a span of class tagsift-space numbered from 1 (the
# caller's counts, in countsVar, keep the number under spans) with the old
# text as symbols in data-tagsift-old; else the new text as it is.
proc ::tagsiftdiff::spaceSpan {countsVar la lb op regB offB} {
    variable spaceSymbols
    upvar 1 $countsVar counts
    lassign $op tag i1 i2 j1 j2
    set new [tokensText $lb $j1 $j2]
    set old [tokensText $la $i1 $i2]
    if {[string first < $new$old] >= 0 || ![inTextRun $lb $j1 $j2 $regB $offB [string length $new]]} {
        return $new
    }
    dict incr counts spans
    return "<span class=\"tagsift-space\" data-tagsift-space=\"[dict get $counts spans]\"\
            data-tagsift-old=\"[escapeHtml [string map $spaceSymbols $old]]\">$new</span>"
}

# Whether tokens j1..j2-1 of lb, len characters at offset off of the new
# text, lie where a span put around them stays where it is and changes
# nothing a browser shows: text a browser reads as text on both ends,
# next to a word of text (so not between the rows or cells of a table,
# nor in a head), and not first in a <pre> or <listing>, whose first line
# end a browser drops only right after the start tag.
proc ::tagsiftdiff::inTextRun {lb j1 j2 regB off len} {
    if {[regionAt $regB $off] ne "" || [regionAt $regB [expr {$off + $len}]] ne ""} {
        return 0
    }
    set before [lindex $lb [expr {$j1 - 1}]]
    if {$j1 == 0 || [regexp -nocase {^<(?:pre|listing)(?:[\t\n\f\r />]|$)} $before]} {
        return 0
    }
    set word {^[^<\s]}
    return [expr {[regexp $word $before] || [regexp $word [lindex $lb $j2]]}]
}

# The part of the summary line for the changes of white space alone that
# renderPage counted apart (counts r): in a span, with the number of them
# held for the browser, that the bar's script adds to when the frame draws
# some of them.
proc ::tagsiftdiff::spaceNote {r} {
    set text "[plural [dict get $r space] change changes] of white space only, not marked"
    if {![dict exists $r spans]} {
        return $text
    }
    return "<span id=\"tagsift-spaces\" data-space=\"[dict get $r space]\"\
            data-spans=\"[dict get $r spans]\">$text</span>"
}
