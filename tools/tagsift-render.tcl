# Rendering of tagsift-diff's plain output from the opcodes of two token
# lists, and the comparison that ignores white space.
#
# The plain rendering is the same text that "tagsift compare" gives, made
# from opcodes the caller already has, so that one run matches the two
# texts once.  Unchanged stretches are joined from the token list as a
# whole; only the tokens of changed stretches are looked at one by one.

namespace eval ::tagsiftdiff {
    variable renderDir [file dirname [file normalize [info script]]]
    # Tags that "tagsift compare" never puts inside its markup.
    variable structural {
        <p> 1 <ul> 1 <li> 1 <ol> 1 <a> 1 </a> 1 </ul> 1 </ol> 1
        <b> 1 </b> 1 <em> 1 </em> 1
    }
    variable blank [dict create " " 1 "\t" 1 "\n" 1 "\v" 1 "\f" 1 "\r" 1]
    # The six white-space characters of the tokenizer, as a character
    # class for regexp and glob patterns.
    variable ws "\[ \t\n\v\f\r\]"
}

# Whether token t is one of the structural tags of "tagsift compare".
proc ::tagsiftdiff::isStructural {t} {
    variable structural
    if {[dict exists $structural $t]} {
        return 1
    }
    set head [string range $t 0 2]
    return [expr {($head eq "<p " || $head eq "<a ")
            && [string index $t end] eq ">"}]
}

# Tokens from..to-1 of list, with open and close around what "tagsift
# compare" marks: structural tags stand outside the markup, and white space
# alone opens none.
proc ::tagsiftdiff::markRange {list from to open close} {
    variable blank
    set out ""
    set inside 0
    foreach t [lrange $list $from [expr {$to - 1}]] {
        if {[string index $t 0] eq "<" && [isStructural $t]} {
            if {$inside} {
                append out $close
                set inside 0
            }
        } elseif {!$inside && ![dict exists $blank $t]} {
            append out $open
            set inside 1
        }
        append out $t
    }
    if {$inside} {
        append out $close
    }
    return $out
}

# The rendering of one changed opcode as "tagsift compare" gives it.
proc ::tagsiftdiff::markChange {la lb op} {
    lassign $op tag i1 i2 j1 j2
    return [markRange $la $i1 $i2 <del> </del>][markRange $lb $j1 $j2 <ins> </ins>]
}

# Whether a token is a word: text, not white space alone and not a tag.
proc ::tagsiftdiff::isWord {t} {
    variable blank
    return [expr {[string index $t 0] ne "<" && ![dict exists $blank $t]}]
}

# The position in list at which the n-th word from "from" onwards ends
# (one past it), scanning no further than to; -1 when the range holds fewer
# than n words.  n = 0 gives from.
proc ::tagsiftdiff::afterWords {list from to n} {
    if {$n <= 0} {
        return $from
    }
    for {set k $from} {$k < $to} {incr k} {
        if {[isWord [lindex $list $k]] && [incr n -1] == 0} {
            return [expr {$k + 1}]
        }
    }
    return -1
}

# The position in list at which the n-th word counted back from to
# starts, scanning no further back than from; -1 when there are fewer.
proc ::tagsiftdiff::beforeWords {list from to n} {
    if {$n <= 0} {
        return $to
    }
    for {set k [expr {$to - 1}]} {$k >= $from} {incr k -1} {
        if {[isWord [lindex $list $k]] && [incr n -1] == 0} {
            return $k
        }
    }
    return -1
}

# How an unchanged stretch b[from, to) is cut for a context of n words:
# {whole} when all of it is shown, else {cut headEnd tailStart}: the
# tokens before headEnd and from tailStart on are shown, the rest is left
# out.  first and last tell that no change comes before or after it.
proc ::tagsiftdiff::contextCut {lb from to n first last} {
    set headEnd [expr {$first ? $from : [afterWords $lb $from $to $n]}]
    if {$headEnd < 0} {
        return whole
    }
    set tailStart [expr {$last ? $to : [beforeWords $lb $headEnd $to $n]}]
    if {$tailStart < 0 || [afterWords $lb $headEnd $tailStart 1] < 0} {
        return whole
    }
    return [list cut $headEnd $tailStart]
}

# The plain output: the text "tagsift compare" gives for the opcodes ops of
# token lists la and lb.  mode is "all" (the whole new text), "changesonly"
# (each unchanged stretch " ... ") or "context" with n words of unchanged
# text on each side of a change.
proc ::tagsiftdiff::renderPlain {la lb ops mode {n 0}} {
    set out ""
    set last [expr {[llength $ops] - 1}]
    set k 0
    foreach op $ops {
        lassign $op tag i1 i2 j1 j2
        if {$tag ne "equal"} {
            append out [markChange $la $lb $op]
        } elseif {$mode eq "changesonly"} {
            append out " ... "
        } elseif {$mode eq "all"} {
            append out [tokensText $lb $j1 $j2]
        } else {
            set cut [contextCut $lb $j1 $j2 $n [expr {$k == 0}] [expr {$k == $last}]]
            if {$cut eq "whole"} {
                append out [tokensText $lb $j1 $j2]
            } else {
                lassign $cut - headEnd tailStart
                append out [tokensText $lb $j1 $headEnd] \
                        " ... " [tokensText $lb $tailStart $j2]
            }
        }
        incr k
    }
    return $out
}

# Text with white space made plain for comparing: every run of it one
# space, and none before a "<".  The tokens of the result correspond one to
# one to the tokens of text that are not white space alone.
proc ::tagsiftdiff::squeezeSpace {text} {
    variable ws
    regsub -all "${ws}+<" $text "<" text
    regsub -all "${ws}+" $text " " text
    return $text
}

# Positions in list of the tokens that are not white space alone.
proc ::tagsiftdiff::solidPositions {list} {
    variable ws
    return [lsearch -all -not -glob $list $ws]
}

# The token lists of texts a and b and the opcodes between them that every
# reading view (the plain output's variants, the page, the word diff, the
# folders) shows: {la lb ops}, as a reader would match the texts
# (tagsift-align.tcl).  With ignoreSpace, differences of white space alone
# are no change; with exact, the extension's own tokens and matching.
proc ::tagsiftdiff::viewOps {a b ignoreSpace {exact 0}} {
    variable renderDir
    if {![llength [info commands ::tagsiftdiff::alignTexts]]} {
        source -encoding utf-8 [file join $renderDir tagsift-align.tcl]
    }
    return [alignTexts $a $b $ignoreSpace $exact]
}

# Whether the regular expression re, whose matches are never longer than
# span characters, matches in text.  A long text of ASCII characters is
# searched a piece at a time (pieces that overlap by span): a regular
# expression on all of it would first copy it in wide characters.
proc ::tagsiftdiff::textMatches {re text span} {
    set len [string length $text]
    if {$len <= 262144 || $len != [string bytelength $text]} {
        return [regexp -- $re $text]
    }
    for {set at 0} {$at < $len} {incr at 65536} {
        if {[regexp -- $re [string range $text $at [expr {$at + 65535 + $span}]]]} {
            return 1
        }
    }
    return 0
}

# Tokens from..to-1 of list as one text.
proc ::tagsiftdiff::tokensText {list from to} {
    return [join [lrange $list $from [expr {$to - 1}]] ""]
}

# The tokens of text that are not white space alone, once its white space
# is squeezed: one to one with the solid tokens of its own token list.
proc ::tagsiftdiff::solidTokens {text} {
    return [lsearch -all -inline -not -exact [tagsift tolist [squeezeSpace $text]] " "]
}

# Whether an opcode changes white space only: both sides read the same
# once white space is squeezed and trimmed.
proc ::tagsiftdiff::spaceOnly {la lb op} {
    lassign $op tag i1 i2 j1 j2
    set old [tokensText $la $i1 $i2]
    set new [tokensText $lb $j1 $j2]
    return [expr {[string trim [squeezeSpace $old]] eq [string trim [squeezeSpace $new]]}]
}
