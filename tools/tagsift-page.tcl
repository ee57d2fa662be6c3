# The reading page of tagsift-diff -page: the opcodes of two token lists
# rendered so that a browser shows the new text's structure with the
# changes marked, numbered and reachable from a bar of its own.
#
# A wrapper (<del> or <ins>) holds only text and the void elements that
# show inline; every other tag of the new text stands outside the wrappers
# and the old text's are left out, so that no wrapper can swallow a block
# of the page.  What lies inside script, style, title, textarea and
# similar elements and inside comments keeps the new text and is never
# marked.

namespace eval ::tagsiftdiff {
    # Elements whose content a browser does not parse as markup.
    variable rawElements {script style title textarea xmp iframe noembed noframes noscript}
    # Void elements that may stand inside a wrapper.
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
        comment "inside a comment"
    }
}

# The lower-case element name of a tag token, or "" for a comment, a
# declaration or text.
proc ::tagsiftdiff::tagName {t} {
    if {[regexp {^</?([A-Za-z][-A-Za-z0-9:._]*)} $t -> name]} {
        return [string tolower $name]
    }
    return ""
}

# What a token is to the page: "text", "void" (a void element that may
# stand inside a wrapper) or "tag" (any other tag, comment or declaration).
proc ::tagsiftdiff::pageKind {t} {
    variable inlineVoid
    if {![string match {<[A-Za-z/!?]*} $t]} {
        return text
    }
    if {[string index $t 1] ne "/" && [dict exists $inlineVoid [tagName $t]]} {
        return void
    }
    return tag
}

# The regions of a token list that the page never marks: comments and the
# content of raw-text elements.  Each is {first last kind from to}: the
# tokens first to last (inclusive) belong to it (none when last < first:
# an empty element), and the positions from to to (position p is before
# token p) lie inside it.  Sorted; they do not overlap.
proc ::tagsiftdiff::rawRegions {list} {
    variable rawElements
    set starts {}
    foreach k [lsearch -all -nocase -glob $list {<[sStTxXiInN]*}] {
        set name [tagName [lindex $list $k]]
        if {$name in $rawElements && [string index [lindex $list $k] 1] ne "/"} {
            lappend starts [list $k $name]
        }
    }
    foreach k [lsearch -all -glob $list {<!--*}] {
        lappend starts [list $k comment]
    }
    set regions {}
    set reached -1
    foreach start [lsort -integer -index 0 $starts] {
        lassign $start k kind
        if {$k <= $reached} {
            continue
        }
        if {$kind eq "comment"} {
            set t [lindex $list $k]
            if {[string length $t] >= 7 && [string match *--> $t]} {
                set end $k
            } else {
                set end [lsearch -start [expr {$k + 1}] -glob $list *-->*]
                if {$end < 0} {
                    set end [expr {[llength $list] - 1}]
                }
            }
            lappend regions [list $k $end comment [expr {$k + 1}] $end]
            set reached $end
            continue
        }
        if {[string index [lindex $list $k] end] ne ">"} {
            continue
        }
        # The content ends at the first closing tag of the element, which may
        # sit at the end of a token that a "<" inside the content began.
        set end [expr {[llength $list] - 1}]
        set to [llength $list]
        set from [expr {$k + 1}]
        while {[set c [lsearch -start $from -nocase -glob $list "*</$kind*"]] >= 0} {
            set t [lindex $list $c]
            set at [string first "</$kind" [string tolower $t]]
            if {[regexp {^[\s/>]} [string range $t [expr {$at + [string length $kind] + 2}] end]]
                    || $at + [string length $kind] + 2 == [string length $t]} {
                set end [expr {$at == 0 ? $c - 1 : $c}]
                set to $c
                break
            }
            set from [expr {$c + 1}]
        }
        lappend regions [list [expr {$k + 1}] $end $kind [expr {$k + 1}] $to]
        set reached $end
    }
    return $regions
}

# The region of regions (as rawRegions gives them) that holds token k, or
# {} when none does.
proc ::tagsiftdiff::regionOfToken {regions k} {
    set n [lsearch -bisect -integer -index 0 $regions $k]
    if {$n >= 0 && $k <= [lindex $regions $n 1]} {
        return [lindex $regions $n]
    }
    return {}
}

# The region that position p (before token p) lies inside, or {}.
proc ::tagsiftdiff::regionOfPosition {regions p} {
    set n [lsearch -bisect -integer -index 3 $regions $p]
    if {$n >= 0 && $p <= [lindex $regions $n 4]} {
        return [lindex $regions $n]
    }
    return {}
}

# Text for an attribute value or element content.
proc ::tagsiftdiff::escapeHtml {s} {
    return [string map {& &amp; < &lt; > &gt; \" &quot;} $s]
}

# Tag t (the new text's) with the marker of a changed tag, the old tag
# being was.
proc ::tagsiftdiff::markTag {t was} {
    set add " data-tagsift-was=\"[escapeHtml $was]\""
    if {![regexp -nocase {[\s"']title\s*=} $t]} {
        append add " title=\"[escapeHtml "was: $was"]\""
    }
    if {[regexp {^(.*[\s"'])(/>)$} $t -> head tail]} {
        return $head[string trimleft $add]$tail
    }
    return [string range $t 0 end-1]$add>
}

# The page rendering of one changed opcode.  Returns a dict: html, the
# text; del and ins, whether such a wrapper was written; hidden, the kind
# of raw region a change lay in ("" if none); tags, whether tags changed;
# marked, the number of tags marked as changed.  flat leaves out every tag
# but the inline void ones (the context view); id is the id for the first
# wrapper.
proc ::tagsiftdiff::pageChange {la lb op rawA rawB flat id} {
    variable blank
    variable unshown
    variable phrasing
    lassign $op tag i1 i2 j1 j2
    set html ""
    set hidden ""
    set tags 0
    set marked 0
    set wrote {del 0 ins 0}
    set idAttr " id=\"$id\""

    # The old side, written at position j1 of the new text unless that
    # lies inside a raw region there.
    set oldOpen {}
    set at [regionOfPosition $rawB $j1]
    if {[llength $at] && $i1 < $i2} {
        set hidden [lindex $at 2]
    }
    set inside 0
    for {set k $i1} {$k < $i2} {incr k} {
        set t [lindex $la $k]
        set region [regionOfToken $rawA $k]
        if {[llength $region]} {
            if {$hidden eq ""} {
                set hidden [lindex $region 2]
            }
            continue
        }
        set kind [pageKind $t]
        if {$kind eq "tag"} {
            set tags 1
            if {[string index $t 1] ne "/" && [set name [tagName $t]] ne ""} {
                lappend oldOpen $name $t
            }
            continue
        }
        if {[llength $at]} {
            continue
        }
        if {!$inside && ![dict exists $blank $t]} {
            append html "<del$idAttr>"
            set idAttr ""
            set inside 1
            dict set wrote del 1
        }
        append html $t
    }
    if {$inside} {
        append html </del>
    }

    set inside 0
    set pair 0
    for {set k $j1} {$k < $j2} {incr k} {
        set t [lindex $lb $k]
        set region [regionOfToken $rawB $k]
        set kind [expr {[llength $region] ? "raw" : [pageKind $t]}]
        if {$kind eq "raw" || $kind eq "tag"} {
            if {$inside} {
                append html </ins>
                set inside 0
            }
            if {$kind eq "raw"} {
                if {$hidden eq ""} {
                    set hidden [lindex $region 2]
                }
                if {!$flat} {
                    append html $t
                }
                continue
            }
            set tags 1
            set name [tagName $t]
            if {$name ne "" && [string index $t 1] ne "/"} {
                # The old tag of the same element that this one stands for.
                set n [lsearch -start $pair -exact $oldOpen $name]
                if {$n >= 0 && $n % 2 == 0} {
                    set was [lindex $oldOpen $n+1]
                    set pair [expr {$n + 2}]
                    if {$was ne $t && ![dict exists $unshown $name]
                            && [string index $t end] eq ">" && !$flat} {
                        set t [markTag $t $was]
                        incr marked
                    }
                }
            }
            if {!$flat} {
                append html $t
            } elseif {![dict exists $phrasing $name]} {
                append html " "
            }
            continue
        }
        if {!$inside && ![dict exists $blank $t]} {
            append html "<ins$idAttr>"
            set idAttr ""
            set inside 1
            dict set wrote ins 1
        }
        append html $t
    }
    if {$inside} {
        append html </ins>
    }
    return [dict create html $html del [dict get $wrote del] \
            ins [dict get $wrote ins] hidden $hidden tags $tags marked $marked]
}

# Tokens from..to-1 of the new text as the context view shows them: text
# and inline void elements, raw regions left out, other tags dropped (a
# space for those that are not phrasing).
proc ::tagsiftdiff::flatRange {lb rawB from to} {
    variable phrasing
    set out ""
    set k $from
    while {$k < $to} {
        set region [regionOfToken $rawB $k]
        if {[llength $region]} {
            set k [expr {[lindex $region 1] + 1}]
            continue
        }
        # Up to the next region, token by token.
        set n [lsearch -bisect -integer -index 0 $rawB $k]
        set stop [lindex $rawB [expr {$n + 1}] 0]
        if {$stop eq "" || $stop > $to} {
            set stop $to
        }
        foreach t [lrange $lb $k [expr {$stop - 1}]] {
            if {[pageKind $t] ne "tag"} {
                append out $t
            } elseif {![dict exists $phrasing [tagName $t]]} {
                append out " "
            }
        }
        set k $stop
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
    set text [regsub -all {<[^>]*>?} [join [lrange $lb [expr {$k + 1}] [expr {$end - 1}]] ""] ""]
    return [string trim [regsub -all {[ \t\n\v\f\r]+} $text " "]]
}

# Positions of the new text's heading tags.
proc ::tagsiftdiff::headingPositions {lb rawB} {
    set found {}
    foreach k [lsearch -all -nocase -glob $lb {<h[1-6]*}] {
        if {[regexp {^<[hH][1-6][\s/>]} [lindex $lb $k]]
                && ![llength [regionOfToken $rawB $k]]} {
            lappend found $k
        }
    }
    return $found
}

# Renders the opcodes ops of token lists la and lb for the page.  context
# is -1 for the whole new text, else the number of words of unchanged text
# shown on each side of a change (the context view).  Returns a dict:
# body, the rendering; and the counts for the summary: changes (visible
# ones, numbered from 1), insert, delete, replace, space, tags, marked and
# hidden (a dict of raw-region kind to count).
proc ::tagsiftdiff::renderPage {la lb ops context} {
    set rawA [rawRegions $la]
    set rawB [rawRegions $lb]
    set flat [expr {$context >= 0}]
    set counts [dict create changes 0 insert 0 delete 0 replace 0 space 0 \
            tags 0 marked 0 hidden {}]
    # The rendering as segments: {change HTML J1} for a change,
    # {text FROM TO} for a stretch of the new text shown as it is.
    set segments {}
    foreach op $ops {
        lassign $op tag i1 i2 j1 j2
        if {$tag eq "equal"} {
            lappend segments [list text $j1 $j2]
            continue
        }
        if {[spaceOnly $la $lb $op]} {
            dict incr counts space
            lappend segments [list text $j1 $j2]
            continue
        }
        set no [expr {[dict get $counts changes] + 1}]
        set r [pageChange $la $lb $op $rawA $rawB $flat tagsift-change-$no]
        dict incr counts marked [dict get $r marked]
        if {[dict get $r del] || [dict get $r ins]} {
            dict set counts changes $no
            dict incr counts [expr {![dict get $r ins] ? "delete" :
                    ![dict get $r del] ? "insert" : "replace"}]
            lappend segments [list change [dict get $r html] $j1]
            continue
        }
        if {[dict get $r hidden] ne ""} {
            dict update counts hidden hidden {
                dict incr hidden [dict get $r hidden]
            }
        } else {
            dict incr counts tags
        }
        if {$flat} {
            lappend segments [list text $j1 $j2]
        } else {
            lappend segments [list change [dict get $r html] $j1]
        }
    }

    if {!$flat} {
        set body ""
        foreach segment $segments {
            if {[lindex $segment 0] eq "change"} {
                append body [lindex $segment 1]
            } else {
                append body [join [lrange $lb [lindex $segment 1] \
                        [expr {[lindex $segment 2] - 1}]] ""]
            }
        }
        dict set counts body $body
        return $counts
    }

    # The context view: neighbouring text stretches joined, each cut down
    # to the words next to a change; what is left out ends a group.
    set merged {}
    foreach segment $segments {
        if {[lindex $segment 0] eq "text" && [lindex $merged end 0] eq "text"} {
            lset merged end 2 [lindex $segment 2]
        } else {
            lappend merged $segment
        }
    }
    set headings [headingPositions $lb $rawB]
    set body ""
    set open 0
    set last [expr {[llength $merged] - 1}]
    set n 0
    foreach segment $merged {
        if {[lindex $segment 0] eq "change"} {
            lassign $segment - html at
            if {!$open} {
                append body [groupStart $lb $headings $at]
                set open 1
            }
            append body $html
        } else {
            lassign $segment - from to
            set cut [contextCut $lb $from $to $context [expr {$n == 0}] [expr {$n == $last}]]
            if {$cut eq "whole"} {
                if {!$open} {
                    append body [groupStart $lb $headings $from]
                    set open 1
                }
                append body [flatRange $lb $rawB $from $to]
            } else {
                lassign $cut - headEnd tailStart
                if {$headEnd > $from} {
                    append body [flatRange $lb $rawB $from $headEnd]
                }
                if {$open} {
                    append body "</div>\n"
                    set open 0
                }
                append body "<div class=\"tagsift-gap\" role=\"separator\">&#8943;</div>\n"
                if {$tailStart < $to} {
                    append body [groupStart $lb $headings $tailStart]
                    set open 1
                    append body [flatRange $lb $rawB $tailStart $to]
                }
            }
        }
        incr n
    }
    if {$open} {
        append body "</div>\n"
    }
    dict set counts body $body
    return $counts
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

# The summary line for the counts that renderPage gives.
proc ::tagsiftdiff::summaryHtml {oldName newName r} {
    variable kindText
    set n [dict get $r changes]
    set what [expr {$n ? "<a href=\"#tagsift-change-1\">[plural $n change changes]</a>"
            : "no visible change"}]
    append what " ([plural [dict get $r insert] insertion insertions],\
            [plural [dict get $r delete] deletion deletions],\
            [plural [dict get $r replace] replacement replacements])"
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
        lappend parts "[plural [dict get $r space] change changes] of white space only, not marked"
    }
    if {[dict get $r tags]} {
        lappend parts "[plural [dict get $r tags] change changes] of tags only"
    }
    if {[dict get $r marked]} {
        lappend parts "[plural [dict get $r marked] "changed tag" "changed tags"] outlined"
    }
    return "<div class=\"tagsift-summary\" id=\"tagsift-summary\"><span class=\"tagsift-files\">[htmlText $oldName]\
            &rarr; [htmlText $newName]</span>: [join $parts {; }].</div>\n"
}

# The bar that moves between the changes; its script shows it.
proc ::tagsiftdiff::barHtml {r} {
    return "<div id=\"tagsift-bar\" role=\"navigation\" aria-label=\"changes\"\
            data-changes=\"[dict get $r changes]\" hidden><button type=\"button\"\
            id=\"tagsift-prev\" title=\"previous change (p or k)\"\
            aria-label=\"previous change\">&#9650;</button><span\
            id=\"tagsift-where\">[plural [dict get $r changes] change changes]</span><button\
            type=\"button\" id=\"tagsift-next\" title=\"next change (n or j)\"\
            aria-label=\"next change\">&#9660;</button></div>\n"
}

# Position of the end (or, with -start, the start) of the first tag named
# tag in text, or -1.
proc ::tagsiftdiff::tagAt {text tag {where -end}} {
    if {![regexp -nocase -indices "<$tag\(?:\[\\s/\]\[^>\]*\)?>" $text range]} {
        return -1
    }
    if {$where eq "-start"} {
        return [lindex $range 0]
    }
    return [expr {[lindex $range 1] + 1}]
}

# The contents of one of the page's files (stylesheet, script) in dir.
proc ::tagsiftdiff::pageFile {dir name} {
    set ch [open [file join $dir $name] r]
    fconfigure $ch -encoding utf-8
    set data [read $ch]
    close $ch
    return $data
}

# The complete page, in UTF-8, for the rendering r of renderPage.  A
# rendering that is a document itself gets the stylesheet, the summary,
# the bar and the script put into it, and its charset declarations say
# UTF-8; the context view and any other text are wrapped in a new
# document.
proc ::tagsiftdiff::pageDocument {r oldName newName whole dir} {
    set style "<style>\n[pageFile $dir tagsift-page.css]</style>\n"
    set script "<script>\n[pageFile $dir tagsift-page.js]</script>\n"
    set top "[summaryHtml $oldName $newName $r][barHtml $r]"
    set body [dict get $r body]

    set headEnd [tagAt $body head]
    set bodyEnd [tagAt $body body]
    set htmlEnd [tagAt $body html]
    if {!$whole || ($headEnd < 0 && $bodyEnd < 0 && $htmlEnd < 0)} {
        set title "tagsift-diff: [htmlText $oldName] &rarr; [htmlText $newName]"
        return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>$title</title>\n$style</head>\n<body>\n$top$body\n$script</body>\n</html>\n"
    }

    # Charset declarations before the body now say UTF-8.
    set headPart [expr {$bodyEnd >= 0 ? $bodyEnd : min([string length $body], 4096)}]
    set head [string range $body 0 [expr {$headPart - 1}]]
    set declared [regexp -nocase {<meta\s[^>]*charset} $head]
    regsub -all -nocase {(<meta\s[^>]*charset\s*=\s*["']?)(?!utf-?8\M)[-A-Za-z0-9_.:]+} \
            $head {\1utf-8} head
    set body $head[string range $body $headPart end]
    set charset [expr {$declared ? "" : "<meta charset=\"utf-8\">\n"}]
    set headEnd [tagAt $body head]
    set headClose [tagAt $body /head -start]
    set headCloseEnd [tagAt $body /head]
    set bodyEnd [tagAt $body body]
    set htmlEnd [tagAt $body html]

    # Each insertion is {position text}; the ones at the same position go in
    # the order they are listed.
    set adds {}
    if {$headEnd >= 0} {
        lappend adds [list $headEnd $charset]
        set at [expr {$headClose >= 0 ? $headClose : $headEnd}]
        if {$at > 0 && [string index $body $at-1] ne "\n"} {
            set style \n$style
        }
        lappend adds [list $at $style]
    } else {
        set at [expr {$htmlEnd >= 0 ? $htmlEnd : [tagAt $body body -start]}]
        lappend adds [list $at "\n<head>\n$charset$style</head>\n"]
    }
    if {$bodyEnd >= 0} {
        lappend adds [list $bodyEnd "\n$top"]
    } elseif {$headClose >= 0} {
        lappend adds [list $headCloseEnd "\n$top"]
    } else {
        lappend adds [list [lindex $adds end 0] $top]
    }
    set bodyClose [string last "</body" [string tolower $body]]
    if {$bodyClose < 0 || $bodyClose < [lindex $adds end 0]} {
        set bodyClose [string length $body]
    }
    lappend adds [list $bodyClose $script]

    set byPosition [dict create]
    foreach add $adds {
        dict append byPosition [lindex $add 0] [lindex $add 1]
    }
    foreach at [lsort -integer -decreasing [dict keys $byPosition]] {
        set body [string range $body 0 [expr {$at - 1}]][dict get \
                $byPosition $at][string range $body $at end]
    }
    return $body
}
