# The alignment of tagsift-diff's reading views: which tokens of the old
# and the new text a reader sees as the same.
#
# It is built on the extension's own matching, with three differences:
#  - the long equal stretches of that matching stand; between them the
#    texts are matched by lines, then by the text from a tag to the next,
#    then by chunks of a few words, and only what still differs token by
#    token; a range of fewer than exactBelow tokens in the new text is
#    matched by the extension with every token able to start a match, so
#    a page with a small vocabulary aligns as well as any other;
#  - in the tokens that still differ, a word's trailing white-space
#    character is made a token of its own and they are matched again, so
#    a word is the same word whatever follows it;
#  - an unchanged stretch of at most two words between two replacements,
#    short next to them, becomes part of one change (see isFragment).
# alignTexts with exact set gives the extension's matching as it is.

source -encoding utf-8 [file join [file dirname [info script]] tagsift-render.tcl]

namespace eval ::tagsiftdiff {
    # The extension leaves frequent tokens out of the starts of matches in
    # a second list of 200 tokens or more; below that it matches them all.
    variable exactBelow 200
    # The fewest tokens of a line or of the text from a tag to the next
    # that anchors the match (see anchorKeys).
    variable anchorLength 8
    # An equal stretch of the extension's own matching this long is right:
    # a match it starts is a token that is rare in the new text, and long
    # stretches do not come about by chance.
    variable trustedLength 8
    # A chunk starts at a tag and at a word whose length (white space after
    # it aside) is a multiple of three: a boundary that depends only on the
    # words themselves, so an edit moves no boundary but its own.
    variable chunkStart "^(?:<|\[^< \t\n\v\f\r\](?:\[^ \t\n\v\f\r\]{3})*\[^ \t\n\v\f\r\]{2}\[ \t\n\v\f\r\]?\$)"
}

# Tokens list[from, to) with the white space that ends a word split off
# into a token of its own; joined, they give the same text.
proc ::tagsiftdiff::splitSpace {list from to} {
    variable ws
    set out {}
    # Two characters or more, the last white space.
    set spaced ?*$ws
    foreach t [lrange $list $from [expr {$to - 1}]] {
        if {[string match $spaced $t] && [string index $t 0] ne "<"} {
            lappend out [string range $t 0 end-1] [string index $t end]
        } else {
            lappend out $t
        }
    }
    return $out
}

# What a list of tokens is matched by when white space is ignored: its
# tokens that are not white space alone, words without the white space
# after them and each run of white space inside a tag made one space.
proc ::tagsiftdiff::solidKeys {list} {
    variable ws
    set keys {}
    foreach t [lsearch -all -inline -not -glob $list $ws] {
        if {[string index $t 0] eq "<"} {
            lappend keys [regsub -all "${ws}+" $t " "]
        } else {
            lappend keys [string trimright $t " \t\n\v\f\r"]
        }
    }
    return $keys
}

# Positions in list where the chunks of a level start, 0 first.  Level
# "lines" starts a chunk after each token that ends a line; "tags" at each
# tag; "words" at each tag and at the words chunkStart picks.
proc ::tagsiftdiff::chunkStarts {list level} {
    variable chunkStart
    if {$level eq "lines"} {
        set starts [linsert [lmap k [lsearch -all -glob $list "*\n"] {expr {$k + 1}}] 0 0]
        if {[lindex $starts end] == [llength $list]} {
            set starts [lrange $starts 0 end-1]
        }
        return $starts
    }
    if {$level eq "tags"} {
        set starts [lsearch -all -glob $list "<*"]
    } else {
        set starts [lsearch -all -regexp $list $chunkStart]
    }
    if {[lindex $starts 0] != 0} {
        set starts [linsert $starts 0 0]
    }
    return $starts
}

# The chunks of both sides as the keys they are matched by, {keysA
# keysB}: a chunk that occurs more than once on either side, or that is
# short, is made unlike any other.  A chunk that repeats (a blank line, a
# closing tag) or that is short (the last words of a paragraph, from a
# small vocabulary) would pull the match to the wrong place, where it
# occurs by chance; so only long chunks found once on each side anchor,
# and the others are matched by the finer level in between.  ca and cb
# are the chunks (as chunkKeys gives them), sa and sb where they start in
# lists of lenA and lenB tokens; chunks of fewer than min tokens never
# anchor.  A key that anchors starts with "=", one that does not with "{".
proc ::tagsiftdiff::anchorKeys {ca cb sa sb lenA lenB min} {
    # One count for both sides: an occurrence in cb counts more than all
    # of ca together, so that once on each side is exactly once + once.
    set count [dict create]
    foreach c $ca {
        dict incr count $c
    }
    set once [expr {[llength $ca] + 2}]
    foreach c $cb {
        dict incr count $c [expr {$once - 1}]
    }
    # A key that does not anchor is unlike any other by where its chunk
    # starts; one that does is named by where it starts in ca, which
    # matches as its text would and is shorter to match.
    set at [dict create]
    return [list [lmap c $ca from $sa to [lrange [lappend sa $lenA] 1 end] {
        if {[dict get $count $c] == $once && $to - $from >= $min} {
            dict set at $c $from
            string cat = $from
        } else {
            string cat "{} a " $from
        }
    }] [lmap c $cb from $sb to [lrange [lappend sb $lenB] 1 end] {
        if {[dict exists $at $c] && [dict get $count $c] == $once && $to - $from >= $min} {
            string cat = [dict get $at $c]
        } else {
            string cat "{} b " $from
        }
    }]]
}

# The chunks of level "lines" of lists subA and subB, found from their
# texts where every line end of both is a token of its own (no word ends
# with one, no tag holds one): sets the caller's variables startsA and
# startsB as chunkStarts would, and keysA and keysB to keys with the
# same equalities as chunkKeys gives (a line without its line end; the
# last, if none ends it, with one).  Returns 0, setting nothing, where a
# line end is not a token of its own.
proc ::tagsiftdiff::lineChunks {subA subB startsA startsB keysA keysB} {
    upvar 1 $startsA sa $startsB sb $keysA ka $keysB kb
    foreach list [list $subA $subB] side {a b} {
        set lines [split [join $list ""] \n]
        set ends [lsearch -all -exact $list \n]
        if {[llength $lines] != [llength $ends] + 1} {
            return 0
        }
        set starts [linsert [lmap k $ends {incr k}] 0 0]
        if {[lindex $lines end] eq ""} {
            set lines [lrange $lines[set lines {}] 0 end-1]
            set starts [lrange $starts 0 end-1]
        } else {
            lset lines end [lindex $lines end]\n
        }
        set keys($side) $lines
        set at($side) $starts
    }
    set sa $at(a)
    set sb $at(b)
    set ka $keys(a)
    set kb $keys(b)
    return 1
}

# The chunks of list that start at starts, each as its text.  Cut at the boundaries of the tokens of one text,
# two chunks have the same text exactly when they have the same tokens:
# the text of whole tokens is cut into them again the same way.
proc ::tagsiftdiff::chunkKeys {list starts} {
    set keys {}
    set from [lindex $starts 0]
    foreach to [lrange $starts 1 end] {
        lappend keys [join [lrange $list $from [expr {$to - 1}]] ""]
        set from $to
    }
    lappend keys [join [lrange $list $from end] ""]
    return $keys
}

# Append to the variable var (opcodes as a flat list, five elements to
# an opcode) the opcodes that match ka[i1, i2) against kb[j1, j2): by the
# chunks of the first of levels, then each range that differs by the
# rest; ranges that are small, or left when no level remains, by the
# tokens.
proc ::tagsiftdiff::alignRange {ka kb i1 i2 j1 j2 levels var} {
    variable exactBelow
    variable anchorLength
    upvar 1 $var ops
    if {$i1 == $i2 || $j1 == $j2 || $j2 - $j1 < $exactBelow || ![llength $levels]} {
        exactOps $ka $kb $i1 $i2 $j1 $j2 ops
        return
    }
    set subA [lrange $ka $i1 [expr {$i2 - 1}]]
    set subB [lrange $kb $j1 [expr {$j2 - 1}]]
    set levels [lassign $levels level]
    if {$level ne "lines" || ![lineChunks $subA $subB sa sb ca cb]} {
        set sa [chunkStarts $subA $level]
        set sb [chunkStarts $subB $level]
        set ca [chunkKeys $subA $sa]
        set cb [chunkKeys $subB $sb]
    }
    set min [expr {$level eq "words" ? 0 : $anchorLength}]
    set chunkOps [tagsift getopcodes {*}[anchorKeys $ca $cb $sa $sb \
            [llength $subA] [llength $subB] $min]]
    lappend sa [llength $subA]
    lappend sb [llength $subB]
    foreach op $chunkOps {
        lassign $op tag c1 c2 d1 d2
        if {$tag eq "equal"} {
            lappend ops equal [expr {$i1 + [lindex $sa $c1]}] [expr {$i1 + [lindex $sa $c2]}] \
                    [expr {$j1 + [lindex $sb $d1]}] [expr {$j1 + [lindex $sb $d2]}]
            continue
        }
        # Equal chunks that did not anchor but stand next to the
        # stretches that did are equal too.
        set c0 $c1
        set d0 $d1
        while {$c1 < $c2 && $d1 < $d2 && [lindex $ca $c1] eq [lindex $cb $d1]} {
            incr c1
            incr d1
        }
        if {$c1 > $c0} {
            lappend ops equal [expr {$i1 + [lindex $sa $c0]}] \
                    [expr {$i1 + [lindex $sa $c1]}] \
                    [expr {$j1 + [lindex $sb $d0]}] [expr {$j1 + [lindex $sb $d1]}]
        }
        set c3 $c2
        set d3 $d2
        while {$c1 < $c2 && $d1 < $d2
                && [lindex $ca [expr {$c2 - 1}]] eq [lindex $cb [expr {$d2 - 1}]]} {
            incr c2 -1
            incr d2 -1
        }
        set a1 [expr {$i1 + [lindex $sa $c1]}]
        set a2 [expr {$i1 + [lindex $sa $c2]}]
        set b1 [expr {$j1 + [lindex $sb $d1]}]
        set b2 [expr {$j1 + [lindex $sb $d2]}]
        if {$a1 == $a2 || $b1 == $b2 || $b2 - $b1 < $exactBelow} {
            # What alignRange would do with it, without the call.
            exactOps $ka $kb $a1 $a2 $b1 $b2 ops
        } else {
            alignRange $ka $kb $a1 $a2 $b1 $b2 $levels ops
        }
        if {$c2 < $c3} {
            lappend ops equal $a2 [expr {$i1 + [lindex $sa $c3]}] \
                    $b2 [expr {$j1 + [lindex $sb $d3]}]
        }
    }
}

# Append to the variable var (a flat list, as alignRange has it) the
# opcodes that match ka[i1, i2) against kb[j1, j2) token by token, every
# token able to start a match where the new range is shorter than
# exactBelow.
proc ::tagsiftdiff::exactOps {ka kb i1 i2 j1 j2 var} {
    upvar 1 $var ops
    if {$i1 == $i2 || $j1 == $j2} {
        if {$i1 < $i2} {
            lappend ops delete $i1 $i2 $j1 $j2
        } elseif {$j1 < $j2} {
            lappend ops insert $i1 $i2 $j1 $j2
        }
        return
    }
    if {$i2 - $i1 == 1 && $j2 - $j1 == 1} {
        # A token for a token (most edits): no need to match them.
        lappend ops [expr {[lindex $ka $i1] eq [lindex $kb $j1] ? "equal" : "replace"}] \
                $i1 $i2 $j1 $j2
        return
    }
    foreach op [tagsift getopcodes [lrange $ka $i1 [expr {$i2 - 1}]] \
            [lrange $kb $j1 [expr {$j2 - 1}]]] {
        lassign $op tag a1 a2 b1 b2
        lappend ops $tag [expr {$i1 + $a1}] [expr {$i1 + $a2}] \
                [expr {$j1 + $b1}] [expr {$j1 + $b2}]
    }
}

# Opcodes (a flat list, five elements to an opcode, each starting where
# the one before ends) with neighbours of the same kind joined: equal
# with equal, and changes with changes into one replace, delete or
# insert.  Returns them as a list of opcodes.
proc ::tagsiftdiff::joinOps {flat} {
    if {![llength $flat]} {
        return {}
    }
    set out {}
    # The op being joined, its kind (equal or not) and whether it was.
    lassign $flat tag i1 i2 j1 j2
    set same [expr {$tag eq "equal"}]
    set joined 0
    foreach {next n1 n2 m1 m2} [lrange $flat 5 end] {
        if {($next eq "equal") == $same} {
            set i2 $n2
            set j2 $m2
            set joined 1
            continue
        }
        if {$joined && !$same} {
            set tag [expr {$i1 == $i2 ? "insert" : $j1 == $j2 ? "delete" : "replace"}]
        }
        lappend out [list $tag $i1 $i2 $j1 $j2]
        lassign [list $next $n1 $n2 $m1 $m2] tag i1 i2 j1 j2
        set same [expr {!$same}]
        set joined 0
    }
    if {$joined && !$same} {
        set tag [expr {$i1 == $i2 ? "insert" : $j1 == $j2 ? "delete" : "replace"}]
    }
    lappend out [list $tag $i1 $i2 $j1 $j2]
    return $out
}

# The opcodes that match la[i1, i2) against lb[j1, j2) with the white
# space after words made tokens of their own: appends those tokens to the
# variables outA and outB and the opcodes, at their positions there, to
# the variable var (a flat list).
proc ::tagsiftdiff::alignSpaced {la lb i1 i2 j1 j2 ignoreSpace outA outB var} {
    upvar 1 $outA xa $outB xb $var ops
    set sa [splitSpace $la $i1 $i2]
    set sb [splitSpace $lb $j1 $j2]
    set da [llength $xa]
    set db [llength $xb]
    lappend xa {*}$sa
    lappend xb {*}$sb
    if {![llength $sa] || ![llength $sb]} {
        lappend ops [expr {[llength $sa] ? "delete" : "insert"}] \
                $da [llength $xa] $db [llength $xb]
        return
    }
    if {[llength $sa] <= 2 && [llength $sb] <= 2 && !$ignoreSpace} {
        # A word for a word (most edits): no need to match them.
        set sub [pairOps $sa $sb]
    } elseif {$ignoreSpace} {
        set sub [solidOps $sa $sb [tagsift getopcodes [solidKeys $sa] [solidKeys $sb]]]
    } else {
        set sub [tagsift getopcodes $sa $sb]
    }
    foreach op $sub {
        lassign $op tag a1 a2 b1 b2
        lappend ops $tag [expr {$da + $a1}] [expr {$da + $a2}] \
                [expr {$db + $b1}] [expr {$db + $b2}]
    }
}

# The opcodes between two lists of one or two tokens each.
proc ::tagsiftdiff::pairOps {sa sb} {
    set na [llength $sa]
    set nb [llength $sb]
    if {[lindex $sa end] eq [lindex $sb end]} {
        set head [expr {$na == 1 ? "insert" : $nb == 1 ? "delete" : "replace"}]
        if {$na == 1 && $nb == 1} {
            return [list [list equal 0 1 0 1]]
        }
        return [list [list $head 0 [expr {$na - 1}] 0 [expr {$nb - 1}]] \
                [list equal [expr {$na - 1}] $na [expr {$nb - 1}] $nb]]
    }
    if {[lindex $sa 0] eq [lindex $sb 0]} {
        set tail [expr {$na == 1 ? "insert" : $nb == 1 ? "delete" : "replace"}]
        return [list [list equal 0 1 0 1] [list $tail 1 $na 1 $nb]]
    }
    return [list [list replace 0 $na 0 $nb]]
}

# The number of characters of the tokens of both sides of an opcode.
proc ::tagsiftdiff::opLength {la lb op} {
    lassign $op tag i1 i2 j1 j2
    return [expr {[string length [tokensText $la $i1 $i2]]
            + [string length [tokensText $lb $j1 $j2]]}]
}

# Whether the unchanged stretch lb[j1, j2) between the changes before and
# after reads better inside one change: it holds no tag and at most two
# words, both changes replace words by words (not only tags or white
# space, and neither only inserts nor only deletes), and
# its characters are at most half of those of the two changes, old
# and new sides counted.
proc ::tagsiftdiff::isFragment {la lb before j1 j2 after} {
    variable blank
    set words 0
    foreach t [lrange $lb $j1 [expr {$j2 - 1}]] {
        if {[string index $t 0] eq "<"} {
            return 0
        }
        # A word (isWord), once tags are out.
        if {![dict exists $blank $t] && [incr words] > 2} {
            return 0
        }
    }
    if {![replacesWords $la $lb $before] || ![replacesWords $la $lb $after]} {
        return 0
    }
    set length [string length [tokensText $lb $j1 $j2]]
    return [expr {2 * $length <= [opLength $la $lb $before] + [opLength $la $lb $after]}]
}

# Whether a change has words on both sides.
proc ::tagsiftdiff::replacesWords {la lb op} {
    lassign $op tag i1 i2 j1 j2
    foreach list [list $la $lb] from [list $i1 $j1] to [list $i2 $j2] {
        set found 0
        foreach t [lrange $list $from [expr {$to - 1}]] {
            if {[isWord $t]} {
                set found 1
                break
            }
        }
        if {!$found} {
            return 0
        }
    }
    return 1
}

# Opcodes (joined) with the fragments isFragment finds made part of the
# change around them; short holds the indexes, in increasing order, of
# the unchanged stretches between two changes that may be fragments (the
# others hold three tokens that are no white space).
proc ::tagsiftdiff::mergeFragments {la lb ops short} {
    variable ws
    # Runs of opcodes made one change: first, last and the change, flat.
    set merged {}
    set end -1
    foreach e $short {
        lassign [lindex $ops $e] - - - j1 j2
        # A third token that is not white space makes a tag or more than
        # two words: no fragment (found without looking at each token).
        set k [lsearch -start $j1 -not -glob $lb $ws]
        if {$k >= 0} {
            set k [lsearch -start [incr k] -not -glob $lb $ws]
        }
        if {$k >= 0} {
            set k [lsearch -start [incr k] -not -glob $lb $ws]
        }
        if {$k >= 0 && $k < $j2} {
            continue
        }
        set before [expr {$end == $e - 1 ? [lindex $merged end] : [lindex $ops $e-1]}]
        set after [lindex $ops $e+1]
        if {![isFragment $la $lb $before $j1 $j2 $after]} {
            continue
        }
        set op [list replace [lindex $before 1] [lindex $after 2] [lindex $before 3] [lindex $after 4]]
        if {$end == $e - 1} {
            lset merged end-1 [expr {$e + 1}]
            lset merged end $op
        } else {
            lappend merged [expr {$e - 1}] [expr {$e + 1}] $op
        }
        set end [expr {$e + 1}]
    }
    if {![llength $merged]} {
        return $ops
    }
    set out {}
    set at 0
    foreach {first last op} $merged {
        lappend out {*}[lrange $ops $at [expr {$first - 1}]] $op
        set at [expr {$last + 1}]
    }
    return [lappend out {*}[lrange $ops $at end]]
}

# Opcodes between lists of solid tokens mapped onto the token lists la and
# lb they come from: the white space after a solid token belongs to that
# token's stretch, white space before the first one to the first stretch.
proc ::tagsiftdiff::solidOps {la lb solid} {
    set pa [solidPositions $la]
    set pb [solidPositions $lb]
    set na [llength $pa]
    set nb [llength $pb]
    lappend pa [llength $la]
    lappend pb [llength $lb]
    set ops {}
    foreach op $solid {
        lassign $op tag i1 i2 j1 j2
        set i1 [expr {$i1 ? [lindex $pa $i1] : 0}]
        set i2 [expr {$i2 == $na ? [llength $la] : $i2 ? [lindex $pa $i2] : 0}]
        set j1 [expr {$j1 ? [lindex $pb $j1] : 0}]
        set j2 [expr {$j2 == $nb ? [llength $lb] : $j2 ? [lindex $pb $j2] : 0}]
        if {$tag ne "equal"} {
            # White space the stretches take in may fill an empty side.
            set tag [expr {$i1 == $i2 ? "insert" : $j1 == $j2 ? "delete" : "replace"}]
        }
        lappend ops [list $tag $i1 $i2 $j1 $j2]
    }
    if {![llength $ops] && [llength $la] + [llength $lb] > 0} {
        # White space alone on both sides.
        set ops [list [list equal 0 [llength $la] 0 [llength $lb]]]
    }
    return $ops
}

# The alignment the reading views show for texts old and new: a list
# {la lb ops} of two token lists that give the texts when joined and the
# opcodes between them.  With ignoreSpace, differences of white space
# alone are no change; with exact, the extension's own tokens and
# matching.
proc ::tagsiftdiff::alignTexts {old new ignoreSpace exact} {
    set la [tagsift tolist $old]
    set lb [tagsift tolist $new]
    if {$exact} {
        if {$ignoreSpace} {
            set ops [tagsift getopcodes [solidTokens $old] [solidTokens $new]]
            return [list $la $lb [solidOps $la $lb $ops]]
        }
        return [list $la $lb [tagsift getopcodes $la $lb]]
    }
    if {$ignoreSpace} {
        # The texts with white space squeezed give the solid tokens of la
        # and lb, one to one.
        set ka [solidTokens $old]
        set kb [solidTokens $new]
        set ops [concat {*}[solidOps $la $lb [joinOps [alignKeys $ka $kb {tags words}]]]]
        set levels ""
    } else {
        set ops {}
        set levels {lines tags words}
    }
    lassign [spacedOps $la $lb $ops $ignoreSpace $levels] xa xb out short
    return [list $xa $xb [mergeFragments $xa $xb $out $short]]
}

# What alignSpaced and pairOps make of a token or none on each side, ta
# and tb ("" for none): {sa sb sub shape tag ca cb}, the tokens with the
# white space after a word apart, the opcodes between them (flat), and
# their shape: "e" one equal opcode; "c" one change; "ce" a change and an
# equal one after it; "ec" an equal opcode and a change after it; the
# change's kind tag, and where it ends in sa and sb.
proc ::tagsiftdiff::pairSplit {ta tb} {
    set sa [splitSpace [list $ta] 0 [expr {$ta ne ""}]]
    set sb [splitSpace [list $tb] 0 [expr {$tb ne ""}]]
    set na [llength $sa]
    set nb [llength $sb]
    if {!$na || !$nb} {
        set sub [list [expr {$na ? "delete" : "insert"}] 0 $na 0 $nb]
    } else {
        set sub [concat {*}[pairOps $sa $sb]]
    }
    set first [lindex $sub 0]
    if {[llength $sub] == 5} {
        lassign $sub tag - ca - cb
        set shape [expr {$first eq "equal" ? "e" : "c"}]
    } elseif {$first eq "equal"} {
        lassign $sub - - - - - tag - ca - cb
        set shape ec
    } else {
        lassign $sub tag - ca - cb
        set shape ce
    }
    return [list $sa $sb $sub $shape $tag $ca $cb]
}

# The opcodes that match la against lb as the flat list ops (five
# elements to an opcode) of opcodes between them does, with each stretch
# of changes in ops matched again with the white space after words apart
# (alignSpaced), and neighbours of one kind joined as joinOps joins them:
# {xa xb out short}, the token lists with that white space apart, the
# opcodes between them and the indexes in out of the unchanged stretches
# between two changes that may be fragments (see mergeFragments).  With
# levels, ops is ignored: the opcodes are those of alignKeys with levels,
# made a stretch at a time rather than kept all at once.
proc ::tagsiftdiff::spacedOps {la lb ops ignoreSpace {levels ""}} {
    variable trustedLength
    set xa {}
    set xb {}
    set out {}
    set short {}
    # The last opcode, kept apart from out (which holds those before it)
    # while it may still grow: last, 1 equal, 0 a change, -1 none yet;
    # the opcode {ok p1 p2 q1 q2}; for an equal one, long: whether it
    # holds three tokens that are not white space (and so is no
    # fragment).
    set last -1
    set long 0
    # The stretch of changes being gathered, from ci and cj (-1: none).
    set ci -1
    # What pairSplit makes of a token or none on each side, by the two.
    set seen {}
    # The opcodes come in pieces: all at once, or for each equal stretch
    # of the extension's matching that alignKeys keeps, those up to its
    # end.  One equal opcode more ends the last stretch.
    if {$levels eq ""} {
        set pieces [list [lappend ops equal -1 -1 -1 -1]]
    } else {
        set pieces [tagsift getmatchingblocks $la $lb]
    }
    set i 0
    set j 0
    foreach piece $pieces {
        if {$levels eq ""} {
            set raw $piece
        } else {
            # As alignKeys makes them; the last block, of length 0, ends
            # the lists.
            lassign $piece i1 j1 k
            if {$k && $k < $trustedLength} {
                continue
            }
            set gi [expr {$i1 - $i}]
            set gj [expr {$j1 - $j}]
            if {$k && $ci < 0 && $last == 1 && $gi <= 1 && $gj <= 1 && $gi + $gj
                    && !($gi && $gj && [lindex $la $i] eq [lindex $lb $j])} {
                # A token or none on each side between two equal stretches
                # (most edits of a long text): what the loop below makes of
                # the change and the stretch after it, without the loop.
                set ta [expr {$gi ? [lindex $la $i] : ""}]
                set tb [expr {$gj ? [lindex $lb $j] : ""}]
                if {![dict exists $seen $ta $tb]} {
                    dict set seen $ta $tb [pairSplit $ta $tb]
                }
                lassign [dict get $seen $ta $tb] sa sb - shape tag ca cb
                set da [llength $xa]
                set db [llength $xb]
                set i [expr {$i1 + $k}]
                set j [expr {$j1 + $k}]
                lappend xa {*}$sa {*}[lrange $la $i1 [expr {$i - 1}]]
                lappend xb {*}$sb {*}[lrange $lb $j1 [expr {$j - 1}]]
                # The last opcode is equal: an equal one of sub goes on
                # with it, and so does the stretch after it.
                if {$shape ne "e"} {
                    if {$shape eq "ec"} {
                        set p2 [expr {$da + 1}]
                        set q2 [expr {$db + 1}]
                    }
                    if {!$long && [llength $out]} {
                        lappend short [llength $out]
                    }
                    # Each starts where the last one ends: the same numbers
                    # serve both.
                    set ea [expr {$da + $ca}]
                    set eb [expr {$db + $cb}]
                    lappend out [list equal $p1 $p2 $q1 $q2] [list $tag $p2 $ea $q2 $eb]
                    set p1 $ea
                    set q1 $eb
                    set long 0
                }
                set p2 [llength $xa]
                set q2 [llength $xb]
                if {!$long && [string length [lindex $lb $j1]] > 1
                        && [string length [lindex $lb [expr {$j1 + 1}]]] > 1
                        && [string length [lindex $lb [expr {$j1 + 2}]]] > 1} {
                    set long 1
                }
                continue
            }
            set raw {}
            alignRange $la $lb $i $i1 $j $j1 $levels raw
            if {$k} {
                set i [expr {$i1 + $k}]
                set j [expr {$j1 + $k}]
                lappend raw equal $i1 $i $j1 $j
            } else {
                lappend raw equal -1 -1 -1 -1
            }
        }
        foreach {tag i1 i2 j1 j2} $raw {
            if {$tag ne "equal"} {
                if {$ci < 0} {
                    set ci $i1
                    set cj $j1
                }
                set ce $i2
                set cf $j2
                continue
            }
            if {$ci >= 0} {
                set da [llength $xa]
                set db [llength $xb]
                if {$ce - $ci > 1 || $cf - $cj > 1 || $ignoreSpace && $ce > $ci && $cf > $cj} {
                    set sub {}
                    set sa {}
                    set sb {}
                    alignSpaced $la $lb $ci $ce $cj $cf $ignoreSpace sa sb sub
                } else {
                    # A token or none on each side (most edits): what
                    # alignSpaced and pairOps make of them, without the
                    # calls, kept in seen by the two tokens (no token is
                    # "").
                    set ta [expr {$ce > $ci ? [lindex $la $ci] : ""}]
                    set tb [expr {$cf > $cj ? [lindex $lb $cj] : ""}]
                    if {![dict exists $seen $ta $tb]} {
                        dict set seen $ta $tb [pairSplit $ta $tb]
                    }
                    lassign [dict get $seen $ta $tb] sa sb sub
                }
                lappend xa {*}$sa
                lappend xb {*}$sb
                foreach {t a1 a2 b1 b2} $sub {
                    set equal [expr {$t eq "equal"}]
                    if {$equal == $last} {
                        set p2 [expr {$da + $a2}]
                        set q2 [expr {$db + $b2}]
                        if {!$equal} {
                            set ok [expr {$p1 == $p2 ? "insert" : $q1 == $q2 ? "delete" : "replace"}]
                        }
                        continue
                    }
                    if {$last >= 0} {
                        if {!$equal && !$long && [llength $out]} {
                            lappend short [llength $out]
                        }
                        lappend out [list $ok $p1 $p2 $q1 $q2]
                    }
                    set ok $t
                    set p1 [expr {$da + $a1}]
                    set p2 [expr {$da + $a2}]
                    set q1 [expr {$db + $b1}]
                    set q2 [expr {$db + $b2}]
                    set last $equal
                    set long 0
                }
                set ci -1
            }
            if {$i1 < 0} {
                break
            }
            set da [llength $xa]
            set db [llength $xb]
            lappend xa {*}[lrange $la $i1 [expr {$i2 - 1}]]
            lappend xb {*}[lrange $lb $j1 [expr {$j2 - 1}]]
            if {$last != 1} {
                if {$last == 0} {
                    lappend out [list $ok $p1 $p2 $q1 $q2]
                }
                set ok equal
                set p1 $da
                set q1 $db
                set last 1
                set long 0
            }
            set p2 [llength $xa]
            set q2 [llength $xb]
            # Three tokens longer than a character are no white space alone.
            if {!$long && $j2 - $j1 >= 3 && [string length [lindex $lb $j1]] > 1
                    && [string length [lindex $lb [expr {$j1 + 1}]]] > 1
                    && [string length [lindex $lb [expr {$j1 + 2}]]] > 1} {
                set long 1
            }
        }
    }
    if {$last >= 0} {
        lappend out [list $ok $p1 $p2 $q1 $q2]
    }
    return [list $xa $xb $out $short]
}

# The opcodes (a flat list, five elements to an opcode, neighbours of
# one kind not joined) that match list ka against list kb: the equal
# stretches of at least trustedLength tokens that the extension finds
# stand, and what lies between them is matched by levels.
proc ::tagsiftdiff::alignKeys {ka kb levels} {
    variable trustedLength
    set ops {}
    set i 0
    set j 0
    # The equal stretches of the extension's opcodes, without the rest.
    foreach block [tagsift getmatchingblocks $ka $kb] {
        lassign $block i1 j1 k
        if {$k < $trustedLength} {
            continue
        }
        alignRange $ka $kb $i $i1 $j $j1 $levels ops
        set i [expr {$i1 + $k}]
        set j [expr {$j1 + $k}]
        lappend ops equal $i1 $i $j1 $j
    }
    alignRange $ka $kb $i [llength $ka] $j [llength $kb] $levels ops
    return $ops
}
