# The reading page of tagsift-diff -page: the opcodes of two token lists
# rendered so that a browser shows the new text's structure with the
# changes marked, numbered and reachable from a bar of its own.
#
# A wrapper (<del> or <ins>) holds only text and placeholders for the old
# text's images and line breaks; every tag of the new text stands outside
# the wrappers.  The old text's own markup never reaches the page: its text
# is escaped and its tags are left out.  What a browser reads as a comment
# or as the content of script, style, title, textarea and similar elements
# keeps the new text and is never marked (tagsift-scan.tcl finds it as a
# browser does).  tagsift-frame.tcl makes the document around it.

foreach file {tagsift-render.tcl tagsift-scan.tcl tagsift-frame.tcl tagsift-hidden.tcl
        tagsift-spaces.tcl} {
    source -encoding utf-8 [file join [file dirname [info script]] $file]
}
unset file

namespace eval ::tagsiftdiff {
    # Void elements that stand inside a line of text.
    variable inlineVoid {img 1 br 1 wbr 1 input 1 hr 1 embed 1}
    # Tags that never get the marker of a changed tag: nothing shows them.
    variable unshown {html 1 head 1 body 1 meta 1 link 1 base 1 script 1
        style 1 title 1 template 1}
    # Elements that may sit inside a line of text; the context view drops
    # their tags without a space.
    variable phrasing {a 1 abbr 1 b 1 bdi 1 bdo 1 cite 1 code 1 data 1
        dfn 1 em 1 font 1 i 1 kbd 1 mark 1 q 1 s 1 samp 1 small 1 span 1
        strong 1 sub 1 sup 1 time 1 u 1 var 1 ins 1 del 1}
    variable kindText {
        script "inside a script" style "inside a style sheet"
        title "inside the title" textarea "inside a text area"
        comment "inside a comment" svg "inside an SVG drawing"
        math "inside a formula"
    }
    # Element kinds a reader tells apart, by group: a start tag of one may
    # stand for the old one of another of its group.
    variable seenKinds {h1 h h2 h h3 h h4 h h5 h h6 h ul list ol list}
    # Attributes whose change a reader sees or follows.
    variable seenAttrs {href src alt title}
    # Start and end tags of headings, list items, table rows and cells.
    variable blockTag {^<(?:[hH][1-6]|[lL][iI]|[tT][rRdDhH])[\s/>]}
}

# The lower-case element name of a tag, or "" for a comment, a declaration
# or text.
proc ::tagsiftdiff::tagName {t} {
    if {[regexp {^</?([A-Za-z][^\t\n\f\r />]*)} $t -> name]} {
        return [string tolower $name]
    }
    return ""
}

# Text for an attribute value or element content.
proc ::tagsiftdiff::escapeHtml {s} {
    return [string map {& &amp; < &lt; > &gt; \" &quot;} $s]
}

# Text that a browser reads as text: character references are kept, and
# no "<" can start a tag.
proc ::tagsiftdiff::escapeText {s} {
    return [string map {< &lt; > &gt; \" &quot;} $s]
}

# The opening tag of one of the page's markers (ins, del or the span of a
# note), with id if it is not "".  Their look comes from the frame's own
# style sheet (tagsift-inner.css), which no style sheet of the page can
# change.
proc ::tagsiftdiff::markOpen {name id {class tagsift-mark}} {
    if {$id eq ""} {
        return "<$name class=\"$class\">"
    }
    return "<$name id=\"$id\" class=\"$class\">"
}

# The value of attribute name of tag t as written (quotes removed), or
# the empty list if t has no such attribute.
proc ::tagsiftdiff::attrOf {t name} {
    set re [string map [list NAME $name] {[\s/"']NAME(?=[\s=/>]|$)[\t\n\f\r ]*(=[\t\n\f\r ]*(?:"([^"]*)"|'([^']*)'|([^\s>"'][^\s>]*)))?}]
    if {![regexp -nocase -- $re [regsub {^<[^\s/>]*} $t ""] -> eq a1 a2 a3]} {
        return {}
    }
    return [list $a1$a2$a3]
}

# The text of the note beside a new start tag t whose old tag was was,
# naming what of them a reader sees changed: the element kind and the
# attributes of seenAttrs; "" if none of that changed.
proc ::tagsiftdiff::wasNote {t was} {
    variable seenAttrs
    set parts {}
    set name [tagName $was]
    if {$name ne [tagName $t]} {
        lappend parts $name
    }
    foreach attr $seenAttrs {
        set old [attrOf $was $attr]
        if {$old eq [attrOf $t $attr]} {
            continue
        }
        if {![llength $old]} {
            lappend parts "no $attr"
            continue
        }
        set v [lindex $old 0]
        if {[string length $v] > 80} {
            set v [string range $v 0 78]\u2026
        }
        lappend parts "$attr \u201c$v\u201d"
    }
    if {![llength $parts]} {
        return ""
    }
    return "was: [join $parts {, }]"
}

# Tag t (the new text's) with the marker of a changed tag, the old tag
# being was.
proc ::tagsiftdiff::markTag {t was} {
    set add " data-tagsift-was=\"[escapeHtml $was]\""
    if {![regexp -nocase {[\s"'/]title\s*=} $t]} {
        append add " title=\"[escapeHtml "was: $was"]\""
    }
    if {[regexp {^(.*[\s"'])(/>)$} $t -> head tail]} {
        return $head[string trimleft $add]$tail
    }
    return [string range $t 0 end-1]$add>
}

# What stands in a wrapper for a void tag t of the old text: a plain
# element the page builds itself, or a struck placeholder in brackets.
proc ::tagsiftdiff::oldVoid {name t} {
    switch -- $name {
        br - wbr - hr { return <$name> }
        img {
            set alt ""
            regexp -nocase {[\s/"']alt[\t\n\f\r ]*=[\t\n\f\r ]*(?:"([^"]*)"|'([^']*)'|([^\s>]+))} \
                    $t -> a1 a2 a3
            foreach v {a1 a2 a3} {
                if {[info exists $v]} {
                    append alt [set $v]
                }
            }
            return [escapeText [expr {$alt eq "" ? {[image]} : "\[image: $alt\]"}]]
        }
    }
    return "\[$name\]"
}

# Tokens from..to-1 of list, the first at character offset off, cut where
# a browser reads them differently (regions as scanRegions gives them):
# a list of {kind string}, kind being text, tag, or the kind of a region
# that the page does not show.
proc ::tagsiftdiff::pieces {list regions from to off} {
    set out {}
    set count [llength $regions]
    set r [expr {max(0, [lsearch -bisect -integer -index 0 $regions $off])}]
    foreach t [lrange $list $from [expr {$to - 1}]] {
        set end [expr {$off + [string length $t]}]
        set p $off
        while {$r < $count && [lindex $regions $r 1] <= $p} {
            incr r
        }
        if {$r >= $count || [lindex $regions $r 0] >= $end} {
            lappend out [list [expr {[string index $t 0] eq "<" ? "tag" : "text"}] $t]
            set off $end
            continue
        }
            while {$p < $end} {
            if {$r < $count} {
                lassign [lindex $regions $r] cs ce kind
            } else {
                lassign [list $end $end] cs ce
            }
            if {$cs > $p} {
                # A stretch outside the regions, after one that ended inside
                # this token: text.
                set stop [expr {min($cs, $end)}]
                lappend out [list text [string range $t [expr {$p - $off}] [expr {$stop - $off - 1}]]]
                set p $stop
                continue
            }
            set stop [expr {min($ce, $end)}]
            lappend out [list $kind [string range $t [expr {$p - $off}] [expr {$stop - $off - 1}]]]
            set p $stop
            if {$ce <= $p} {
                incr r
            }
        }
        set off $end
    }
    return $out
}

# The index in oldOpen (old start tags as name and tag), from index from
# on, of the tag that a new start tag of element name stands for: the next
# one of that name, or the next one if it is of another kind of the same
# group of seenKinds (h3 for h4); -1 if none.
proc ::tagsiftdiff::pairedTag {oldOpen from name} {
    variable seenKinds
    set n [lsearch -start $from -exact $oldOpen $name]
    if {$n >= 0 && $n % 2 == 0} {
        return $n
    }
    set other [lindex $oldOpen $from]
    if {$other ne "" && [dict exists $seenKinds $name] && [dict exists $seenKinds $other]
            && [dict get $seenKinds $name] eq [dict get $seenKinds $other]} {
        return $from
    }
    return -1
}

# The kind of the region of a browser's reading in which something put at
# position pos of the text would land: "" for text, else "tag" or the kind
# of a region not shown.
proc ::tagsiftdiff::regionAt {regions pos} {
    set r [lsearch -bisect -integer -index 0 $regions $pos]
    foreach region [lrange $regions [expr {max(0, $r - 1)}] $r] {
        lassign $region cs ce kind
        if {$kind in {text tag comment} ? ($cs < $pos && $pos < $ce)
                : ($cs <= $pos && $pos <= $ce)} {
            return [expr {$kind eq "text" ? "" : $kind}]
        }
    }
    return ""
}

# The old side of a changed opcode: tokens i1..i2-1 of la, the first at
# offset off, to be written where a browser reads the new text as here
# (regionAt); blocks, whether whole elements may be shown as such.
# Returns a dict: html; del, whether a wrapper was written;
# hidden, the kind of region a change lay in ("" if none); tags; and
# open, the old start tags as a list of name and tag.
proc ::tagsiftdiff::oldSide {la i1 i2 regA off here id blocks} {
    variable inlineVoid
    set r [dict create html "" del 0 hidden "" tags 0 open {}]
    if {$here eq "tag"} {
        dict set r tags 1
    } elseif {$here ne "" && $i1 < $i2} {
        dict set r hidden $here
    }
    set inside 0
    # Struck headings, paragraphs, list items, table rows and cells keep
    # their look where the old side is whole elements (it begins with a
    # start tag and ends with an end tag): the page builds a plain element
    # of the kind, with no attribute of the old text.
    set blocks [expr {$blocks && $here eq "" && [wholeElements $la $i1 $i2]}]
    set open {}
    foreach piece [pieces $la $regA $i1 $i2 $off] {
        lassign $piece kind s
        set show ""
        if {$kind eq "tag"} {
            dict set r tags 1
            set name [tagName $s]
            set built [expr {$blocks ? [builtTag $s $name open] : ""}]
            if {$built ne ""} {
                if {$inside} {
                    dict append r html </del>
                    set inside 0
                }
                dict append r html $built
            }
            if {$name ne "" && [string index $s 1] ne "/"} {
                dict lappend r open $name $s
                if {[dict exists $inlineVoid $name]} {
                    set show [oldVoid $name $s]
                }
            }
        } elseif {$kind ne "text"} {
            if {[dict get $r hidden] eq ""} {
                dict set r hidden $kind
            }
        } elseif {$inside || [string trim $s " \t\n\v\f\r"] ne ""} {
            set show [escapeText $s]
        }
        if {$show eq "" || $here ne ""} {
            continue
        }
        if {!$inside} {
            dict append r html [markOpen del $id]
            set id ""
            set inside 1
            dict set r del 1
        }
        dict append r html $show
    }
    if {$inside} {
        dict append r html </del>
    }
    foreach name [lreverse $open] {
        dict append r html </$name>
    }
    return $r
}

# The plain element the page builds for an old tag s of element name
# that keeps its look when struck (a heading, paragraph, list item, table
# row or cell): its start tag, or its end tag if it closes the last of
# those open in the caller's list openVar; "" for other tags.
proc ::tagsiftdiff::builtTag {s name openVar} {
    upvar 1 $openVar open
    if {![regexp {^(?:h[1-6]|li|p|tr|td|th)$} $name]} {
        return ""
    }
    if {[string index $s 1] ne "/"} {
        lappend open $name
        return "<$name class=\"tagsift-struck\">"
    }
    if {[lindex $open end] ne $name} {
        return ""
    }
    set open [lrange $open 0 end-1]
    return </$name>
}

# Whether tokens i1..i2-1 of list, white space aside, begin with a start
# tag and end with an end tag.
proc ::tagsiftdiff::wholeElements {list i1 i2} {
    set run [lsearch -all -inline -regexp [lrange $list $i1 [expr {$i2 - 1}]] {[^ \t\n\v\f\r]}]
    return [expr {[regexp {^<[A-Za-z]} [lindex $run 0]] && [string match </* [lindex $run end]]}]
}

# A new start tag t of element name as newSide writes it, with the old
# start tag of oldOpen from index pairVar on that it stands for (the
# caller's variable pairVar moves past it): a list of the tag, marked as
# changed unless flat; 1 if it was marked, else 0; and the note of
# wasNote, or "".
proc ::tagsiftdiff::changedTag {t name oldOpen pairVar flat} {
    variable unshown
    upvar 1 $pairVar pair
    set n [pairedTag $oldOpen $pair $name]
    if {$n < 0} {
        return [list $t 0 ""]
    }
    set was [lindex $oldOpen $n+1]
    set pair [expr {$n + 2}]
    if {$was eq $t || [dict exists $unshown $name] || [string index $t end] ne ">"} {
        return [list $t 0 ""]
    }
    set note [wasNote $t $was]
    if {$flat} {
        return [list $t 0 $note]
    }
    return [list [markTag $t $was] 1 $note]
}

# The new side of a changed opcode: tokens j1..j2-1 of lb, the first at
# offset off; oldOpen pairs the old start tags with the new ones of the
# same element.  flat leaves out tags but the void ones (the context view).
# Returns a dict: html; ins; hidden; tags; marked, the number of tags
# marked as changed; noted, the number of notes of what a reader sees
# changed in a tag (wasNote).
proc ::tagsiftdiff::newSide {lb j1 j2 regB off oldOpen flat id} {
    variable phrasing
    variable inlineVoid
    set r [dict create html "" ins 0 hidden "" tags 0 marked 0 noted 0]
    set inside 0
    set pair 0
    foreach piece [pieces $lb $regB $j1 $j2 $off] {
        lassign $piece kind t
        if {$kind eq "text"} {
            if {!$inside && [string trim $t " \t\n\v\f\r"] ne ""} {
                dict append r html [markOpen ins $id]
                set id ""
                set inside 1
                dict set r ins 1
            }
            dict append r html [string map {< &lt;} $t]
            continue
        }
        if {$inside} {
            dict append r html </ins>
            set inside 0
        }
        if {$kind ne "tag"} {
            if {[dict get $r hidden] eq ""} {
                dict set r hidden $kind
            }
            if {!$flat} {
                dict append r html $t
            }
            continue
        }
        dict set r tags 1
        set name [tagName $t]
        if {$name ne "" && [string index $t 1] ne "/"} {
            lassign [changedTag $t $name $oldOpen pair $flat] t marked note
            dict incr r marked $marked
            if {$note ne ""} {
                # Beside the tag it tells of: after a start tag, within
                # the element.
                set t "[expr {$flat ? "" : $t}][markOpen span $id "tagsift-mark tagsift-was"][escapeText $note]</span>"
                set id ""
                dict incr r noted
                dict append r html $t
                continue
            }
        }
        if {!$flat || [dict exists $inlineVoid $name]} {
            dict append r html $t
        } elseif {![dict exists $phrasing $name]} {
            dict append r html " "
        }
    }
    if {$inside} {
        dict append r html </ins>
    }
    return $r
}

# The page rendering of one changed opcode, the old side at character
# offset offA of the old text and the new side at offB of the new one.
# Returns a dict: html; del and ins, whether such a wrapper was written;
# hidden, the kind of region a change lay in ("" if none); tags, whether
# tags changed; marked, the number of tags marked as changed; noted, the
# number of notes of changed tags a reader sees.  id is the
# id of the first wrapper.
proc ::tagsiftdiff::pageChange {la lb op regA regB offA offB flat id} {
    lassign $op tag i1 i2 j1 j2
    set old [oldSide $la $i1 $i2 $regA $offA [regionAt $regB $offB] $id [expr {!$flat}]]
    set new [newSide $lb $j1 $j2 $regB $offB [dict get $old open] $flat \
            [expr {[dict get $old del] ? "" : $id}]]
    set hidden [dict get $old hidden]
    if {$hidden eq ""} {
        set hidden [dict get $new hidden]
    }
    if {!$flat} {
        dict set new html [markAddedRows [dict get $new html] $lb $j1 $j2 $regB $offB]
    }
    return [dict create html [dict get $old html][dict get $new html] \
            del [dict get $old del] ins [dict get $new ins] hidden $hidden \
            tags [expr {[dict get $old tags] || [dict get $new tags]}] \
            marked [dict get $new marked] noted [dict get $new noted]]
}

# The new side html of a change, tokens j1..j2-1 of lb at offset off of the
# new text (regions regB), with the attribute data-tagsift-added on the
# start tag of each table row that lies in it whole: up to its end tag, or
# up to the end of the change where the next tag of the new text ends the
# row.
proc ::tagsiftdiff::markAddedRows {html lb j1 j2 regB off} {
    set run [lrange $lb $j1 [expr {$j2 - 1}]]
    set rows [lsearch -all -regexp $run {^</?[tT][rR](?:[\t\n\f\r />]|$)}]
    if {![llength $rows]} {
        return $html
    }
    set next [lsearch -inline -start $j2 -regexp $lb {[^ \t\n\v\f\r]}]
    set ends [regexp {^</?(?:[tT][rR]|[tT][bB][oO][dD][yY]|[tT][hH][eE][aA][dD]|[tT][fF][oO][oO][tT]|[tT][aA][bB][lL][eE])(?:[\t\n\f\r />]|$)} $next]
    set at 0
    set pos 0
    foreach k $rows after [lrange $rows 1 end] {
        set t [lindex $run $k]
        if {[string index $t 1] eq "/" || [string index $t end] ne ">"
                || ($after eq "" ? !$ends : [string index [lindex $run $after] 1] ne "/")} {
            continue
        }
        incr off [string length [tokensText $run $at $k]]
        set at $k
        if {[regionAt $regB [expr {$off + 1}]] ni {"" tag}} {
            continue
        }
        regexp {^(.*?)/?>$} $t -> head
        set p [string first $head $html $pos]
        if {$p >= 0} {
            set pos [expr {$p + [string length $head]}]
            set html "[string range $html 0 [expr {$pos - 1}]] data-tagsift-added[string range $html $pos end]"
        }
    }
    return $html
}

# Tokens from..to-1 of the new text, the first at offset off, as the
# context view shows them: text and the void elements, what is not shown
# left out, other tags dropped (a space for those that are not phrasing).
proc ::tagsiftdiff::flatRange {lb regB from to off} {
    variable phrasing
    variable inlineVoid
    set out ""
    foreach piece [pieces $lb $regB $from $to $off] {
        lassign $piece kind t
        if {$kind eq "text"} {
            append out [string map {< &lt;} $t]
        } elseif {$kind eq "tag"} {
            set name [tagName $t]
            if {[dict exists $inlineVoid $name] && [string index $t 1] ne "/"} {
                append out $t
            } elseif {![dict exists $phrasing $name]} {
                append out " "
            }
        }
    }
    return $out
}

# The text of the nearest heading (h1 to h6) of the new text that begins
# before position p, or "".
proc ::tagsiftdiff::headingBefore {lb headings p} {
    set n [lsearch -bisect -integer $headings [expr {$p - 1}]]
    if {$n < 0} {
        return ""
    }
    set k [lindex $headings $n]
    set name [tagName [lindex $lb $k]]
    set end [lsearch -start $k -nocase -glob $lb "</$name*"]
    if {$end < 0 || $end - $k > 400} {
        set end [expr {min([llength $lb], $k + 400)}]
    }
    set text [regsub -all {<[^>]*>?} [tokensText $lb [expr {$k + 1}] $end] ""]
    return [string trim [regsub -all {[ \t\n\v\f\r]+} $text " "]]
}

# Positions of the new text's heading tags that a browser reads as tags.
proc ::tagsiftdiff::headingPositions {lb regB} {
    set found {}
    set at 0
    set off 0
    foreach k [lsearch -all -nocase -glob $lb {<h[1-6]*}] {
        incr off [string length [tokensText $lb $at $k]]
        set at $k
        if {[regexp {^<[hH][1-6][\t\n\f\r />]} [lindex $lb $k]]
                && [regionAt $regB [expr {$off + 1}]] in {"" tag}} {
            lappend found $k
        }
    }
    return $found
}

# Renders the opcodes ops of token lists la and lb for the page.  context
# is -1 for the whole new text, else the number of words of unchanged text
# shown on each side of a change (the context view); textA and textB, the
# texts of la and lb where the caller has them; regions, where not "", the
# regions of textA and textB as the start of this procedure finds them
# and slideOps' blocks (pageAhead's).  Returns a dict: body, the
# rendering as a list of pieces, each as the text of an attribute value
# in double quotes ("&" and the quote escaped); title, the new text's
# title; and the counts for the summary:
# changes (numbered from 1), insert, delete, replace, space, tags, marked,
# hidden (a dict of the kind of region not shown to count) and unshown (the
# changes the bar tells, as noteUnshown lists them).
proc ::tagsiftdiff::renderPage {la lb ops context {textA ""} {textB ""} {regions ""}} {
    variable ws
    if {$textA eq "" || $textB eq ""} {
        set textA [join $la ""]
        set textB [join $lb ""]
    }
    set blocks ""
    if {[llength $regions]} {
        lassign $regions regA regB blocks
    } else {
        set regA [scanRegions $textA $la]
        set regB [containerRegions $textB $lb [scanRegions $textB $lb]]
    }
    set flat [expr {$context >= 0}]
    set counts [dict create changes 0 insert 0 delete 0 replace 0 space 0 \
            tags 0 marked 0 hidden {} unshown {} title [titleOf $textB $regB]]
    set pre [list none $regB]
    # The context view's rendering as segments: {change HTML J1 OFFSET}
    # for a change, {text FROM TO OFFSET TEXT} for a stretch of the new
    # text shown as it is; OFFSET is where it starts in the new text.
    set segments {}
    # The page's: its pieces of html in order, one for each opcode, the
    # indexes of the changes among them, and those of the pieces whose
    # "&" and quotes are still to be escaped (the others have none, or
    # are escaped already).
    set parts {}
    set changeAt {}
    set raw {}
    set offA 0
    set offB 0
    # Past the ends of the last regions (most changes of a long text) no
    # region needs looking at.
    set endA [lindex $regA end 1]
    set endB [lindex $regB end 1]
    set noSpace {" " "" "\t" "" "\n" "" "\v" "" "\f" "" "\r" ""}
    # The changes of the loop's own: their number, and their kinds.
    set changes 0
    array set fastKinds {insert 0 delete 0 replace 0}
    # What the fast path below makes of a change, by its texts.
    set seen {}
    set ops [slideOps $la $lb $ops $blocks]
    foreach op $ops {
        lassign $op tag i1 i2 j1 j2
        if {$tag eq "equal"} {
            if {$j2 - $j1 == 1} {
                set stretch [lindex $lb $j1]
            } else {
                set stretch [join [lrange $lb $j1 [expr {$j2 - 1}]] ""]
            }
            if {$flat} {
                lappend segments [list text $j1 $j2 $offB $stretch]
            } else {
                # Two globs that each look for one character are quicker
                # than one that looks for either.
                if {[string match *&* $stretch] || [string match {*"*} $stretch]} {
                    lappend raw [llength $parts]
                }
                lappend parts $stretch
            }
            set lenA [string length $stretch]
            incr offA $lenA
            incr offB $lenA
            continue
        }
        # tokensText of both sides, inline (a call for each change costs
        # some 4% of a long page): one or two tokens (most changes, a
        # word and the white space after it) need no list made of them.
        if {$j2 - $j1 == 1} {
            set stretch [lindex $lb $j1]
        } elseif {$j1 == $j2} {
            set stretch ""
        } elseif {$j2 - $j1 == 2} {
            set stretch [lindex $lb $j1][lindex $lb [expr {$j1 + 1}]]
        } else {
            set stretch [join [lrange $lb $j1 [expr {$j2 - 1}]] ""]
        }
        if {$i2 - $i1 == 1} {
            set oldText [lindex $la $i1]
        } elseif {$i1 == $i2} {
            set oldText ""
        } elseif {$i2 - $i1 == 2} {
            set oldText [lindex $la $i1][lindex $la [expr {$i1 + 1}]]
        } else {
            set oldText [join [lrange $la $i1 [expr {$i2 - 1}]] ""]
        }
        # A change whose sides hold no "<", lie outside every region and
        # are not both white space alone (most changes of a long text,
        # words for words) is rendered here, without cutting the tokens
        # into pieces, as pageChange and countChange would.  What its
        # texts make of it is kept in seen, by the old text and the new
        # (small vocabularies repeat them): a list of its kind (insert,
        # delete or replace; "space" for a change of white space alone;
        # "" where it is none of these), its html around its number and
        # the lengths of its texts.
        if {[dict exists $seen $oldText $stretch]} {
            lassign [dict get $seen $oldText $stretch] kind before after lenA lenB
        } else {
            set lenA [string length $oldText]
            set lenB [string length $stretch]
            set kind ""
            set before ""
            set after ""
            if {[string first < $oldText] < 0 && [string first < $stretch] < 0
                    && [string trim $oldText$stretch " \t\n\v\f\r"] ne ""} {
                # As spaceOnly has it; but texts that differ once white
                # space is taken out (and trimmed as spaceOnly trims)
                # differ in more than that.
                if {[string trim [string map $noSpace $oldText]] eq [string trim [string map $noSpace $stretch]]
                        && [string trim [squeezeSpace $oldText]] eq [string trim [squeezeSpace $stretch]]} {
                    set kind space
                } else {
                    # White space before the first word stands outside the
                    # wrappers; the old side's is left out.  A token that
                    # is not one white-space character holds a word.
                    if {$i2 - $i1 == 1} {
                        set k [expr {[string match $ws $oldText] ? -1 : 0}]
                    } else {
                        set k [lsearch -not -glob [lrange $la $i1 [expr {$i2 - 1}]] $ws]
                    }
                    if {$k >= 0} {
                        set word $oldText
                        if {$k > 0} {
                            set word [join [lrange $la [expr {$i1 + $k}] [expr {$i2 - 1}]] ""]
                        }
                        set before "<del id=\"tagsift-change-"
                        set after "\" class=\"tagsift-mark\">[escapeText $word]</del>"
                        set kind delete
                    }
                    if {$j2 - $j1 == 1} {
                        set k [expr {[string match $ws $stretch] ? -1 : 0}]
                    } else {
                        set k [lsearch -not -glob [lrange $lb $j1 [expr {$j2 - 1}]] $ws]
                    }
                    if {$k >= 0} {
                        set at [expr {$j1 + $k}]
                        set lead [join [lrange $lb $j1 [expr {$at - 1}]] ""]
                        set word [join [lrange $lb $at [expr {$j2 - 1}]] ""]
                        if {$kind eq ""} {
                            set before "$lead<ins id=\"tagsift-change-"
                            set after "\" class=\"tagsift-mark\">$word</ins>"
                            set kind insert
                        } else {
                            append after $lead[markOpen ins ""]$word</ins>
                            set kind replace
                        }
                    } else {
                        append after $stretch
                    }
                }
            }
            if {!$flat} {
                set before [quotedText $before {}]
                set after [quotedText $after {}]
            }
            dict set seen $oldText $stretch [list $kind $before $after $lenA $lenB]
        }
        if {$kind ne "" && ($offA <= $endA || $offB <= $endB)
                && !([clearOf $regA $offA $lenA] && [clearOf $regB $offB $lenB]
                    && [regionAt $regB $offB] eq "")} {
            set kind ""
        }
        if {$kind ne "" && $kind ne "space"} {
            set no [incr changes]
            incr fastKinds($kind)
            if {$flat} {
                lappend segments [list change $before$no$after $j1 $offB]
            } else {
                lappend changeAt [llength $parts]
                lappend parts $before$no$after
            }
            incr offA $lenA
            incr offB $lenB
            continue
        }
        set fast $kind
        # The changes numbered so far, for the calls below.
        dict set counts changes $changes
        # White space shows in preformatted text: a change of it alone
        # there is marked.
        set shows [expr {$tag ne "equal" && $fast eq "" && [blankOnly $la $lb $op]
            && [inPre $lb pre $j1] && [regionAt $regB $offB] eq ""}]
        if {$tag eq "equal" || ($fast eq "space" || (!$shows && [spaceOnly $la $lb $op]))
                && ![spaceTold $regB $offB]} {
            if {$tag ne "equal"} {
                dict incr counts space
            }
            if {$flat} {
                lappend segments [list text $j1 $j2 $offB $stretch]
            } else {
                lappend raw [llength $parts]
                lappend parts [spaceSpan counts $la $lb $op $regB $offB]
            }
        } else {
            set no [expr {[dict get $counts changes] + 1}]
            set r [expr {$shows ? [spaceChange $la $lb $op tagsift-change-$no]
                    : [pageChange $la $lb $op $regA $regB $offA $offB $flat tagsift-change-$no]}]
            if {![noteUnshown counts $r $la $lb $op $regB $offB]} {
                set counts [countChange $counts $r]
            }
            if {$flat && ![dict get $r del] && ![dict get $r ins] && ![dict get $r noted]} {
                lappend segments [list text $j1 $j2 $offB $textB]
            } elseif {$flat} {
                lappend segments [list change [dict get $r html] $j1 $offB]
            } else {
                lappend changeAt [llength $parts]
                lappend raw [llength $parts]
                lappend parts [dict get $r html]
            }
        }
        set changes [dict get $counts changes]
        incr offA $lenA
        incr offB $lenB
    }
    dict set counts changes $changes
    foreach kind {insert delete replace} {
        dict incr counts $kind $fastKinds($kind)
    }
    if {$flat} {
        dict set counts body [list [quotedText [contextBody $lb $regB $segments $context] {}]]
        return $counts
    }
    lassign [anchorUnshown $parts $lb $ops $changeAt [dict get $counts unshown] $textB] parts touched
    foreach k [lsort -integer -unique [concat $raw $touched]] {
        lset parts $k [quotedText [lindex $parts $k] {}]
    }
    dict set counts body $parts
    return $counts
}

namespace eval ::tagsiftdiff {
    # Texts this long together (in characters) have what their page needs
    # of them alone found in a thread of its own (pageAhead).
    variable aheadSize 1000000
    # The work of that thread, given the extension's library, the folder
    # of these files, the key of the texts' shared variables, the new
    # text's folder and whether its scripts run: {ok {regA regB pairs
    # blocks}}, or {failed message}.
    variable aheadWork {{lib dir key root scripts} {
        set failed [catch {
            load $lib Tagsift
            source -encoding utf-8 [file join $dir tagsift-page.tcl]
            set a [tsv::get $key a]
            set b [tsv::get $key b]
            set la [tagsift tolist $a]
            set lb [tagsift tolist $b]
            list [::tagsiftdiff::scanRegions $a $la] \
                    [::tagsiftdiff::containerRegions $b $lb \
                        [::tagsiftdiff::scanRegions $b $lb]] \
                    [concat [::tagsiftdiff::embedPairs $lb $root $scripts] \
                        [::tagsiftdiff::equivPairs $lb $b]] \
                    [expr {[llength [concat {*}[::tagsiftdiff::blockTags $la $lb]]] > 0}]
        } result]
        catch {tsv::unset $key}
        list [expr {$failed ? "failed" : "ok"}] $result
    }}
}

# Starts finding, in a thread of its own and while the caller aligns the
# texts, what the page of texts a and b needs of the texts alone: their
# regions as renderPage finds them, whether they have tags slideOps may
# slide, and the pairs frameSource puts in (the new text's files from
# folder root, its scripts' too with scripts).
# Returns a handle for pageAheadResult, or "" where the texts are short or
# there is no second core or no Thread package.  The thread is given
# copies of the texts and cuts them into tokens itself: the same code on
# the same texts finds the same.
proc ::tagsiftdiff::pageAhead {a b root scripts} {
    variable aheadSize
    variable aheadWork
    variable renderDir
    if {[string length $a] + [string length $b] < $aheadSize || [cores] < 2
            || [catch {package require Thread 2.7}]} {
        return ""
    }
    set lib [lindex [lsearch -inline -index 1 [info loaded] Tagsift] 0]
    if {$lib eq "" || [catch {thread::create} tid]} {
        return ""
    }
    set key tagsiftdiff-$tid
    if {[catch {
        tsv::set $key a $a
        tsv::set $key b $b
        thread::send -async $tid [list apply $aheadWork $lib $renderDir $key $root \
                $scripts] ::tagsiftdiff::aheadDone($tid)
    }]} {
        catch {tsv::unset $key}
        catch {thread::release $tid}
        return ""
    }
    return $tid
}

# What the thread of pageAhead's handle found: {regions known}, regions
# for renderPage and known for frameSource; {} {} where handle is "" or
# its work failed (the caller then finds them itself).
proc ::tagsiftdiff::pageAheadResult {handle} {
    variable aheadDone
    if {$handle eq ""} {
        return {{} {}}
    }
    if {![info exists aheadDone($handle)]} {
        vwait ::tagsiftdiff::aheadDone($handle)
    }
    lassign $aheadDone($handle) status result
    unset aheadDone($handle)
    catch {thread::release $handle}
    if {$status ne "ok"} {
        return {{} {}}
    }
    lassign $result regA regB pairs blocks
    return [list [list $regA $regB $blocks] [list $pairs]]
}

# Whether no region of regions (sorted and apart) overlaps the len
# characters from position from.
proc ::tagsiftdiff::clearOf {regions from len} {
    set r [lsearch -bisect -integer -index 0 $regions $from]
    foreach region [lrange $regions [expr {max(0, $r)}] [expr {$r + 1}]] {
        lassign $region cs ce
        if {$ce > $from && $cs < $from + $len} {
            return 0
        }
    }
    return 1
}

# Opcodes ops with each deletion or insertion of headings, list items,
# table rows or cells that lies between two equal runs slid, within the
# reach where the same tokens stand, to where it is whole elements
# (wholeElements): a deleted heading then stands between paragraphs,
# not run into the one before.  blocks, where not "", tells whether the
# texts of la and lb have any such tag at all (blockTags, on any token
# lists of the same texts).
proc ::tagsiftdiff::slideOps {la lb ops {blocks ""}} {
    variable blockTag
    if {$blocks eq "0"} {
        return $ops
    }
    # Sliding moves opcodes but changes no kind: the deletions and
    # insertions are known at the start.
    set last [expr {[llength $ops] - 1}]
    # The runs are searched for such tags one by one, unless there may
    # be so many that finding the tags once in each list is quicker;
    # where neither list has any, no run moves.
    set once [expr {[llength $ops] >= 256}]
    if {$once} {
        lassign [blockTags $la $lb] blockA blockB
        if {![llength $blockA] && ![llength $blockB]} {
            return $ops
        }
    }
    # The deletions and insertions, in order ("equal" and "replace"
    # start with other letters).
    set runs [lsearch -all -glob -index 0 $ops {[di]*}]
    foreach k $runs {
        if {$k < 1 || $k >= $last} {
            continue
        }
        lassign [lindex $ops $k] tag i1 i2 j1 j2
        lassign [lindex $ops $k-1] before
        lassign [lindex $ops $k+1] after pi1 pi2 pj1 pj2
        if {$tag eq "delete"} {
            lassign [list $la $i1 $i2 [lindex $ops $k-1 1] $pi2] list from to low high
        } elseif {$tag eq "insert"} {
            lassign [list $lb $j1 $j2 [lindex $ops $k-1 3] $pj2] list from to low high
        } else {
            continue
        }
        if {$before ne "equal" || $after ne "equal"} {
            continue
        }
        # The last such tag before to, if it is not before from: one in
        # the run.
        if {!$once} {
            set none [expr {[lsearch -regexp [lrange $list $from [expr {$to - 1}]] $blockTag] < 0}]
        } else {
            set at [if {$tag eq "delete"} {set blockA} else {set blockB}]
            set none [expr {[lindex $at [lsearch -bisect -integer $at [expr {$to - 1}]]] < $from}]
        }
        if {$none || [wholeElements $list $from $to]} {
            continue
        }
        set shift [slideShift $list $from $to $low $high]
        if {$shift != 0} {
            lset ops $k-1 2 [expr {[lindex $ops $k-1 2] + $shift}]
            lset ops $k-1 4 [expr {[lindex $ops $k-1 4] + $shift}]
            lset ops $k [list $tag [incr i1 $shift] [incr i2 $shift] [incr j1 $shift] [incr j2 $shift]]
            lset ops $k+1 1 [expr {$pi1 + $shift}]
            lset ops $k+1 3 [expr {$pj1 + $shift}]
        }
    }
    return $ops
}

# The positions of the tags of la and of lb that blockTag matches:
# {positionsA positionsB}, each in increasing order.
proc ::tagsiftdiff::blockTags {la lb} {
    variable blockTag
    set found {}
    foreach whole [list $la $lb] {
        # A glob that fails on the first character of most tokens.
        set at [lsearch -all -glob $whole {<[hHlLtT]*}]
        lappend found [lmap n [lsearch -all -regexp [lmap n $at {lindex $whole $n}] $blockTag] {
            lindex $at $n
        }]
    }
    return $found
}

# The shift (negative: back) that moves the run from..to-1 of list, with
# equal tokens from low before it and up to high after it, to where it is
# whole elements; 0 if there is none within 40 tokens.
proc ::tagsiftdiff::slideShift {list from to low high} {
    set n [expr {$to - $from}]
    set back 0
    while {$back < 40 && $from - $back > $low
            && [lindex $list [expr {$to - 1 - $back}]] eq [lindex $list [expr {$from - 1 - $back}]]} {
        incr back
    }
    for {set s [expr {-$back}]} {$s <= 40 && $to + $s <= $high} {incr s} {
        if {$s > 0 && [lindex $list [expr {$from + $s - 1}]] ne [lindex $list [expr {$to + $s - 1}]]} {
            break
        }
        if {[wholeElements $list [expr {$from + $s}] [expr {$to + $s}]]} {
            return $s
        }
    }
    return 0
}

# Elements whose white space a reviewer reads as written: preformatted
# text and the phrasing elements that hold code.
namespace eval ::tagsiftdiff {
    variable preNames {pre listing code kbd samp tt}
}

# The start and end tags of the elements of preNames in tokens lb that a
# browser reads as tags (by regions regB): a list of {position depth},
# depth being the number of those elements open after the tag.  Text after
# </code> in <pre><code>...</code> ...</pre> is still preformatted.
proc ::tagsiftdiff::preTokens {lb regB} {
    variable preNames
    set found {}
    # One pass over the tokens for start tags and one for end tags, by the
    # first letters of the names; the exact test runs on the few tokens
    # these take in.
    set letters [join [lsort -unique [lmap name $preNames {
        string cat [string index $name 0] [string toupper [string index $name 0]]
    }]] ""]
    set re "^</?(?:[join $preNames |])(?:\[\t\n\f\r />\]|\$)"
    foreach wide [list "<\[$letters\]*" "</\[$letters\]*"] {
        foreach k [lsearch -all -glob $lb $wide] {
            if {[regexp -nocase $re [lindex $lb $k]]} {
                lappend found $k
            }
        }
    }
    set out {}
    set depth 0
    set at 0
    set off 0
    foreach k [lsort -integer $found] {
        incr off [string length [tokensText $lb $at $k]]
        set at $k
        if {[regionAt $regB [expr {$off + 1}]] ni {"" tag}} {
            continue
        }
        set depth [expr {[string index [lindex $lb $k] 1] eq "/" ? max(0, $depth - 1) : $depth + 1}]
        lappend out [list $k $depth]
    }
    return $out
}

# Whether position j of the new text (tokens lb) lies inside preformatted
# text, by the tags preTokens finds; the caller's variable preVar keeps
# them ({none REGIONS} until they are needed, REGIONS being the new
# text's regions).
proc ::tagsiftdiff::inPre {lb preVar j} {
    upvar 1 $preVar pre
    if {[lindex $pre 0] eq "none"} {
        set pre [preTokens $lb [lindex $pre 1]]
    }
    set n [lsearch -bisect -integer -index 0 $pre [expr {$j - 1}]]
    return [expr {$n >= 0 && [lindex $pre $n 1] > 0}]
}

# Whether an opcode changes white-space tokens only.
proc ::tagsiftdiff::blankOnly {la lb op} {
    lassign $op tag i1 i2 j1 j2
    set re {[^ \t\n\v\f\r]}
    return [expr {[lsearch -regexp [lrange $la $i1 [expr {$i2 - 1}]] $re] < 0
            && [lsearch -regexp [lrange $lb $j1 [expr {$j2 - 1}]] $re] < 0}]
}

# The page rendering of a change of white space alone in preformatted
# text or code, as pageChange gives it: the old white space drawn as symbols and
# struck, the new one kept, with a symbol before each line end.
proc ::tagsiftdiff::spaceChange {la lb op id} {
    lassign $op tag i1 i2 j1 j2
    variable spaceSymbols
    set old [string map $spaceSymbols [tokensText $la $i1 $i2]]
    set new [string map [list "\n" "<span class=\"tagsift-symbol\">\u23ce</span>\n"] \
            [tokensText $lb $j1 $j2]]
    set html ""
    if {$old ne ""} {
        append html [markOpen del $id]$old</del>
        set id ""
    }
    if {$new ne ""} {
        # Its own white space kept as written, also in <code> and the like,
        # where the page's would run together.
        set open [markOpen ins $id]
        append html "[string range $open 0 end-1] style=\"white-space:pre-wrap!important\">$new</ins>"
    }
    return [dict create html $html del [expr {$old ne ""}] ins [expr {$new ne ""}] \
            hidden "" tags 0 marked 0 noted 0]
}

# The text of the first title element of text (regions as scanRegions
# gives them), or "".
proc ::tagsiftdiff::titleOf {text regions} {
    set n [lsearch -exact -index 2 $regions title]
    if {$n < 0} {
        return ""
    }
    lassign [lindex $regions $n] from to
    return [string trim [string range $text $from [expr {$to - 1}]]]
}

# The counts of renderPage with the change r of pageChange added.
proc ::tagsiftdiff::countChange {counts r} {
    dict incr counts marked [dict get $r marked]
    if {[dict get $r del] || [dict get $r ins] || [dict get $r noted]} {
        # A tag changed in what a reader sees is a replacement.
        dict incr counts changes
        set del [dict get $r del]
        set ins [dict get $r ins]
        dict incr counts [expr {$del && $ins || [dict get $r noted] ? "replace"
                : $del ? "delete" : "insert"}]
    } elseif {[dict get $r hidden] ne ""} {
        dict update counts hidden hidden {
            dict incr hidden [dict get $r hidden]
        }
    } else {
        dict incr counts tags
    }
    return $counts
}

# The context view of the segments of renderPage: neighbouring text
# stretches joined, each cut down to the n words next to a change; what is
# left out ends a group.
proc ::tagsiftdiff::contextBody {lb regB segments n} {
    set merged {}
    foreach segment $segments {
        if {[lindex $segment 0] eq "text" && [lindex $merged end 0] eq "text"} {
            lset merged end 2 [lindex $segment 2]
        } else {
            lappend merged $segment
        }
    }
    set headings [headingPositions $lb $regB]
    set body ""
    set open 0
    set last [expr {[llength $merged] - 1}]
    set k 0
    foreach segment $merged {
        if {[lindex $segment 0] eq "change"} {
            lassign $segment - html at
            if {!$open} {
                append body [groupStart $lb $headings $at]
                set open 1
            }
            append body $html
            incr k
            continue
        }
        lassign $segment - from to off
        set cut [contextCut $lb $from $to $n [expr {$k == 0}] [expr {$k == $last}]]
        if {$cut eq "whole"} {
            if {!$open} {
                append body [groupStart $lb $headings $from]
                set open 1
            }
            append body [flatRange $lb $regB $from $to $off]
            incr k
            continue
        }
        lassign $cut - headEnd tailStart
        if {$headEnd > $from} {
            append body [flatRange $lb $regB $from $headEnd $off]
        }
        if {$open} {
            append body "</div>\n"
            set open 0
        }
        append body "<div class=\"tagsift-gap\" role=\"separator\">&#8943;</div>\n"
        if {$tailStart < $to} {
            append body [groupStart $lb $headings $tailStart]
            set open 1
            append body [flatRange $lb $regB $tailStart $to [expr {$off + [string length \
                    [tokensText $lb $from $tailStart]]}]]
        }
        incr k
    }
    if {$open} {
        append body "</div>\n"
    }
    return $body
}

# The start of a group of the context view at position p of the new text,
# with the heading above it.
proc ::tagsiftdiff::groupStart {lb headings p} {
    set out "<div class=\"tagsift-group\">"
    set heading [headingBefore $lb $headings $p]
    if {$heading ne ""} {
        append out "<div class=\"tagsift-heading\">[escapeHtml $heading]</div>"
    }
    return $out
}

proc ::tagsiftdiff::plural {n one many} {
    return "$n [expr {$n == 1 ? $one : $many}]"
}

# File names for the page: markup escaped, anything outside ASCII written
# as a character reference.
proc ::tagsiftdiff::htmlText {s} {
    set s [escapeHtml $s]
    set out ""
    foreach c [split $s ""] {
        scan $c %c code
        if {$code > 126 || ($code < 32 && $c ni {"\n" "\t"})} {
            append out "&#$code;"
        } else {
            append out $c
        }
    }
    return $out
}

# The summary line for the counts that renderPage gives, with a note
# (HTML) after it.
proc ::tagsiftdiff::summaryHtml {oldName newName r {note ""}} {
    variable kindText
    set n [dict get $r changes]
    set what [expr {$n ? "<a href=\"#tagsift-change-1\">[plural $n change changes]</a>"
            : "no visible change"}]
    set unshown [llength [dict get $r unshown]]
    append what " ([plural [dict get $r insert] insertion insertions],\
            [plural [dict get $r delete] deletion deletions],\
            [plural [dict get $r replace] replacement replacements][expr {$unshown
            ? ", $unshown in content the page does not show" : ""}])"
    set parts [list $what]
    set hidden {}
    dict for {kind count} [dict get $r hidden] {
        set where [expr {[dict exists $kindText $kind] ? [dict get $kindText $kind]
                : "inside a $kind element"}]
        lappend hidden "[plural $count change changes] $where"
    }
    if {[llength $hidden]} {
        lappend parts "[join $hidden {, }], not shown"
    }
    if {[dict get $r space]} {
        lappend parts [spaceNote $r]
    }
    if {[dict get $r tags]} {
        lappend parts "[plural [dict get $r tags] change changes] of tags only"
    }
    if {[dict get $r marked]} {
        lappend parts "[plural [dict get $r marked] "changed tag" "changed tags"] outlined"
    }
    return "<div class=\"tagsift-summary\" id=\"tagsift-summary\"><span class=\"tagsift-files\">[htmlText $oldName]\
            &rarr; [htmlText $newName]</span>: [join $parts {; }].$note</div>\n"
}

# The bar that moves between the changes; its script shows it.
proc ::tagsiftdiff::barHtml {r} {
    return "<div id=\"tagsift-bar\" role=\"navigation\" aria-label=\"changes\"\
            data-changes=\"[dict get $r changes]\" hidden><button type=\"button\"\
            id=\"tagsift-prev\" title=\"previous change (p or k)\"\
            aria-label=\"previous change\">&#9650;</button><span\
            id=\"tagsift-where\">[plural [dict get $r changes] change changes]</span><button\
            type=\"button\" id=\"tagsift-next\" title=\"next change (n or j)\"\
            aria-label=\"next change\">&#9660;</button></div>\n<div\
            id=\"tagsift-note\" role=\"status\" hidden></div>\n[unshownHtml $r]"
}

