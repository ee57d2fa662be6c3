# The word diff of tagsift-diff: the changes between two token lists as a
# person reads them on a terminal or in a pager, each group of changes with
# some words of context and headed by its lines in both files.
#
#   @@ -12,2 +12,3 @@
#   some words around [-old text-]{+new text+} and after it
#
# With colour, deleted text is red and inserted text green instead of the
# brackets.  Nothing of the files reaches the terminal as a control
# sequence: control characters and the characters that reorder text are
# shown as visible escapes.

source -encoding utf-8 [file join [file dirname [info script]] tagsift-render.tcl]

namespace eval ::tagsiftdiff {
    # Words of context on each side of a change when -context is not given.
    variable wordContext 8
    variable sgr [dict create del "\x1b\[31m" ins "\x1b\[32m" head "\x1b\[36m" \
            file "\x1b\[1m" off "\x1b\[m"]
    # Control characters as \xNN (a CR before a line end is part of the
    # line end), and the marks and overrides of bidirectional text as
    # \uNNNN, so that text cannot move the cursor, set a title or turn
    # later text around.
    variable visibleMap [list "\r\n" "\n"]
    for {set c 0} {$c < 0xA0} {incr c} {
        if {$c < 0x20 && $c ni {9 10} || $c >= 0x7F} {
            lappend visibleMap [format %c $c] [format {\x%02X} $c]
        }
    }
    foreach c {0x061C 0x200E 0x200F 0x202A 0x202B 0x202C 0x202D 0x202E
            0x2066 0x2067 0x2068 0x2069} {
        lappend visibleMap [format %c $c] [format {\u%04X} $c]
    }
    unset c
}

# Text as it may be written to a terminal.
proc ::tagsiftdiff::visible {text} {
    variable visibleMap
    return [string map $visibleMap $text]
}

# The groups of changes of opcodes ops with n words of context: a list of
# groups, each a list of segments {equal j1 j2 i1} (unchanged tokens of lb
# from j1 to j2, at i1 in la) and {change op}.
proc ::tagsiftdiff::wordGroups {lb ops n} {
    set groups {}
    set group {}
    set last [expr {[llength $ops] - 1}]
    set k -1
    foreach op $ops {
        incr k
        lassign $op tag i1 i2 j1 j2
        if {$tag ne "equal"} {
            lappend group [list change $op]
            continue
        }
        set cut [contextCut $lb $j1 $j2 $n [expr {$k == 0}] [expr {$k == $last}]]
        if {$cut eq "whole"} {
            lappend group [list equal $j1 $j2 $i1]
            continue
        }
        lassign $cut - headEnd tailStart
        if {[llength $group]} {
            if {$headEnd > $j1} {
                lappend group [list equal $j1 $headEnd $i1]
            }
            lappend groups $group
        }
        set group {}
        if {$tailStart < $j2} {
            set group [list [list equal $tailStart $j2 [expr {$i1 + $tailStart - $j1}]]]
        }
    }
    if {[lsearch -exact -index 0 $group change] >= 0} {
        lappend groups $group
    }
    return $groups
}

# The first and the one-past-last token positions of a group in la and lb:
# {a1 a2 b1 b2}.
proc ::tagsiftdiff::groupSpan {group} {
    set span {}
    foreach seg [list [lindex $group 0] [lindex $group end]] end {0 1} {
        if {[lindex $seg 0] eq "equal"} {
            lassign $seg - j1 j2 i1
            set i2 [expr {$i1 + $j2 - $j1}]
        } else {
            lassign [lindex $seg 1] - i1 i2 j1 j2
        }
        lappend span [expr {$end ? $i2 : $i1}] [expr {$end ? $j2 : $j1}]
    }
    lassign $span a1 b1 a2 b2
    return [list $a1 $a2 $b1 $b2]
}

proc ::tagsiftdiff::newlines {text} {
    return [expr {[string length $text]
            - [string length [string map {"\n" ""} $text]]}]
}

# Tokens from..to-1 of list as they are shown: visible, and a CR that
# ends the text before a line end left out like the one inside a line.
proc ::tagsiftdiff::shownText {list from to} {
    set text [tokensText $list $from $to]
    if {[string index $text end] eq "\r"
            && [string index [lindex $list $to] 0] eq "\n"} {
        set text [string range $text 0 end-1]
    }
    return [visible $text]
}

# Tokens from..to-1 of list marked as a deletion or an insertion (what is
# del or ins).
proc ::tagsiftdiff::wordMark {list from to what colored} {
    variable sgr
    if {$to <= $from} {
        return ""
    }
    set text [shownText $list $from $to]
    if {!$colored} {
        return [expr {$what eq "del" ? "\[-$text-\]" : "{+$text+}"}]
    }
    # Colour ends at each line end, for pagers that show lines apart.
    set on [dict get $sgr $what]
    set off [dict get $sgr off]
    return $on[string map [list "\n" "$off\n$on"] $text]$off
}

# The text of a group of changes (see wordGroups).
proc ::tagsiftdiff::groupText {la lb group colored} {
    set body ""
    foreach seg $group {
        if {[lindex $seg 0] eq "equal"} {
            append body [shownText $lb {*}[lrange $seg 1 2]]
        } else {
            lassign [lindex $seg 1] - i1 i2 j1 j2
            append body [wordMark $la $i1 $i2 del $colored] \
                    [wordMark $lb $j1 $j2 ins $colored]
        }
    }
    return $body
}

# The groups of changes of ops with n words of context, those on the same
# line of the new text joined: a list of {a1 a2 b1 b2 groups}, each giving
# the lines of its tokens in la (a1 to a2) and lb (b1 to b2, from 1; a2 is
# a1 - 1 when no token of la is in them).
proc ::tagsiftdiff::lineGroups {la lb ops n} {
    set items {}
    set at [dict create a 0 b 0]
    set line [dict create a 1 b 1]
    foreach group [wordGroups $lb $ops $n] {
        lassign [groupSpan $group] from(a) to(a) from(b) to(b)
        foreach side {a b} list [list $la $lb] {
            dict incr line $side [newlines [tokensText $list [dict get $at $side] $from($side)]]
            dict set at $side $from($side)
            set first($side) [dict get $line $side]
            set last($side) [expr {$from($side) == $to($side) ? $first($side) - 1 :
                $first($side) + [newlines [string range \
                    [tokensText $list $from($side) $to($side)] 0 end-1]]}]
        }
        if {[llength $items] && [lindex $items end 3] >= $first(b)} {
            lassign [lindex $items end] a1 a2 b1 b2 joined
            set items [lreplace $items end end [list $a1 \
                    [expr {max($a2, $last(a))}] $b1 $last(b) [lappend joined $group]]]
        } else {
            lappend items [list $first(a) $last(a) $first(b) $last(b) [list $group]]
        }
    }
    return $items
}

# The word diff of token lists la and lb with opcodes ops for options o
# (context, changesOnly, colored, oldName, newName): "" when nothing
# changed.  Groups on the same line of the new text are shown together,
# " ... " between them.
proc ::tagsiftdiff::wordView {la lb ops o} {
    variable wordContext
    variable sgr
    dict with o {}
    set n [expr {$context ne "" ? $context : $changesOnly ? 0 : $wordContext}]
    set items [lineGroups $la $lb $ops $n]
    if {![llength $items]} {
        return ""
    }
    set out [wordHeader $oldName $newName $colored]
    set gap [expr {$colored ? "[dict get $sgr head] ... [dict get $sgr off]" : " ... "}]
    foreach item $items {
        lassign $item a1 a2 b1 b2 groups
        set head "@@ -$a1,[expr {$a2 - $a1 + 1}] +$b1,[expr {$b2 - $b1 + 1}] @@"
        append out [expr {$colored ? "[dict get $sgr head]$head[dict get $sgr off]" : $head}] \n
        set body [join [lmap group $groups {groupText $la $lb $group $colored}] $gap]
        append out $body [expr {[string index $body end] eq "\n" ? "" : "\n"}]
    }
    return $out
}

# The lines that name the two files above their word diff.
proc ::tagsiftdiff::wordHeader {oldName newName colored} {
    variable sgr
    set head "--- [visible $oldName]\n+++ [visible $newName]"
    if {$colored} {
        set head [dict get $sgr file][string map [list "\n" "[dict get $sgr off]\n[dict get $sgr file]"] $head][dict get $sgr off]
    }
    return $head\n
}
