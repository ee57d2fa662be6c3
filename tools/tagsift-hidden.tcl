# Changes of the review page that lie where a browser shows no marker: in
# the options of a <select>, in a <template>, in the title, in SVG or
# MathML text, in <noscript> or in a <textarea>.  A wrapper there is
# dropped, moved or shown as text by the parser, so the page writes the new
# text as it is and tells such a change in the bar instead: each is a
# numbered change, listed with its old and new text (as text only) outside
# the frame, and the start tag of the element that holds it carries the
# change's number, so that the frame's script can show where it is.

namespace eval ::tagsiftdiff {
    # The places of such changes, by the kind of region they lie in, as
    # the bar names them.
    variable unshownPlaces {
        select "in a <select> option" template "in a <template>"
        title "in the page title" svg "in SVG text" math "in MathML text"
        noscript "in <noscript>" textarea "in a <textarea>"
        iframe "in an <iframe>'s fallback" noembed "in <noembed>"
        noframes "in <noframes>"
    }
    # Kinds whose content is text for the parser: shown as written.
    variable unshownRaw {title 1 noscript 1 textarea 1 iframe 1 noembed 1
        noframes 1}
}

# Regions (as scanRegions gives them for text and its tokens list) with
# the content of each <select> and <template> of the text made one region
# of that kind, with the regions inside it left out: a browser parses
# their content by rules of its own and shows none of it as text.  A
# select ends at its end tag or at a select or input start tag; templates
# nest.
proc ::tagsiftdiff::containerRegions {text list regions} {
    # One look at the text spares most texts the passes over their tokens,
    # which take longer.
    if {![textMatches {(?i)<(?:selec|templat)} $text 8]} {
        return $regions
    }
    set found {}
    foreach glob {<[sStTiI][eEnN]* </[sStT][eE]*} {
        set at [lsearch -all -glob $list $glob]
        foreach n [lsearch -all -nocase -regexp [lmap k $at {lindex $list $k}] {^</?(?:select|template|input)(?:[\t\n\f\r />]|$)}] {
            lappend found [lindex $at $n]
        }
    }
    set found [lsort -integer $found]
    if {![llength $found]} {
        return $regions
    }
    set tags {}
    set at 0
    set off 0
    foreach k $found {
        incr off [string length [tokensText $list $at $k]]
        set at $k
        set t [lindex $list $k]
        if {[regionAt $regions [expr {$off + 1}]] in {"" tag}} {
            lappend tags [list $off [expr {$off + [string length $t]}] [tagName $t] \
                    [expr {[string index $t 1] eq "/"}]]
        }
    }
    set added {}
    set open ""
    foreach tag $tags {
        lassign $tag from to name end
        if {$open eq ""} {
            if {!$end && $name in {select template}} {
                lassign [list $name $from $to 0] open start cs depth
            }
        } elseif {$open eq "select" && ($end ? $name eq "select" : $name ne "template")} {
            lappend added [list $start $cs $from select]
            set open ""
        } elseif {$open eq "template" && $name eq "template"} {
            if {!$end} {
                incr depth
            } elseif {[incr depth -1] < 0} {
                lappend added [list $start $cs $from template]
                set open ""
            }
        }
    }
    if {$open ne ""} {
        lappend added [list $start $cs [string length $text] $open]
    }
    return [mergeRegions $regions $added]
}

# Regions with each of added ({start cs ce kind}: a start tag from start
# to cs and content from cs to ce) put in, with its start tag as a tag
# region and the regions within its content left out.
proc ::tagsiftdiff::mergeRegions {regions added} {
    foreach region $added {
        lassign $region start cs ce kind
        set first [lsearch -bisect -integer -index 0 $regions [expr {$start - 1}]]
        set last [lsearch -bisect -integer -index 0 $regions [expr {$ce - 1}]]
        set keep [lrange $regions 0 $first]
        set regions [concat $keep [list [list $start $cs tag] [list $cs $ce $kind]] \
                [lrange $regions [expr {$last + 1}] end]]
    }
    return $regions
}

# Whether a change of white space alone at position pos of the new text
# (regions regB) is one a reader sees though the page cannot mark it.
proc ::tagsiftdiff::spaceTold {regB pos} {
    return [expr {[regionAt $regB $pos] eq "textarea"}]
}

# Takes change r of pageChange (the opcode op, at offset offB of the new
# text) as a change in content the page shows no marker in, if it is one:
# the caller's counts (counts of renderPage, in variable countsVar) get it
# numbered and listed under unshown as {number kind old new anchor},
# anchor being where the start tag of the element that holds it begins and
# ends in the new text, or "".  Returns whether it took it.
proc ::tagsiftdiff::noteUnshown {countsVar r la lb op regB offB} {
    variable unshownPlaces
    upvar 1 $countsVar counts
    set kind [dict get $r hidden]
    if {[dict get $r del] || [dict get $r ins] || [dict get $r noted]
            || ![dict exists $unshownPlaces $kind]} {
        return 0
    }
    lassign $op tag i1 i2 j1 j2
    lassign [unshownTexts $la $lb $op $kind] old new
    if {$old eq $new} {
        return 0
    }
    set anchor ""
    set n [lsearch -bisect -integer -index 0 $regB $offB]
    foreach k [list $n [expr {$n - 1}]] {
        lassign [lindex $regB $k] cs ce what
        lassign [lindex $regB $k-1] ts te before
        if {$what eq $kind && $cs <= $offB && $offB <= $ce && $before eq "tag" && $te == $cs} {
            set anchor [list $ts $te]
            break
        }
    }
    dict incr counts changes
    dict lappend counts unshown [list [dict get $counts changes] $kind $old $new $anchor]
    return 1
}

# The old and the new text of opcode op, a change of content of kind
# (a key of unshownPlaces), as the bar tells it: tags left out where the
# parser reads them as tags; in a <textarea>, white space drawn as symbols
# where it is all that changed, with the tokens around it; two empty texts
# where nothing a reader sees changed.
proc ::tagsiftdiff::unshownTexts {la lb op kind} {
    variable unshownRaw
    lassign $op tag i1 i2 j1 j2
    set old [tokensText $la $i1 $i2]
    set new [tokensText $lb $j1 $j2]
    if {![dict exists $unshownRaw $kind]} {
        set old [regsub -all {<[^>]*>?} $old " "]
        set new [regsub -all {<[^>]*>?} $new " "]
    }
    if {[squeezeSpace [string trim $old]] ne [squeezeSpace [string trim $new]]} {
        return [list [string range $old 0 299] [string range $new 0 299]]
    }
    if {$kind ne "textarea"} {
        # White space between tags, or where it does not show.
        return {"" ""}
    }
    set before [lindex $lb $j1-1]
    set after [lindex $lb $j2]
    variable spaceSymbols
    return [lmap s [list $old $new] {
        string range [string map $spaceSymbols $before$s$after] 0 299
    }]
}

# The pieces of html of renderPage (parts, one for each of the opcodes ops
# of the new text's tokens lb; those at the indexes changeAt are changes,
# the others its text) with the start tag of each element that holds a
# change of unshown (as noteUnshown lists them) given the numbers of its
# changes in the attribute data-tagsift-at: {parts touched}, touched
# being the indexes of the pieces changed.
proc ::tagsiftdiff::anchorUnshown {parts lb ops changeAt unshown textB} {
    set touched {}
    set at {}
    foreach change $unshown {
        lassign $change no - - - anchor
        if {$anchor ne ""} {
            dict lappend at $anchor $no
        }
    }
    if {![dict size $at]} {
        return [list $parts $touched]
    }
    # Where each piece starts in the new text.
    set offs {}
    set off 0
    foreach op $ops {
        lassign $op - - - j1 j2
        lappend offs $off
        incr off [string length [tokensText $lb $j1 $j2]]
    }
    # From the last: a tag written into a piece moves what follows it.
    foreach anchor [lsort -integer -decreasing -index 0 [dict keys $at]] {
        set numbers [dict get $at $anchor]
        lassign $anchor from to
        set n [lsearch -bisect -integer $offs $from]
        if {$n < 0} {
            continue
        }
        # The tag up to its ">" or "/>", where the attribute goes.
        regexp {^(.*?)/?$} [string range $textB $from [expr {$to - 2}]] -> head
        set html [lindex $parts $n]
        if {[lsearch -sorted -integer -exact $changeAt $n] < 0} {
            set p [expr {$from - [lindex $offs $n]}]
            if {![string equal -length [string length $head] $head [string range $html $p end]]} {
                continue
            }
        } elseif {[set p [string first $head $html]] < 0} {
            continue
        }
        incr p [string length $head]
        lset parts $n "[string range $html 0 [expr {$p - 1}]] data-tagsift-at=\"$numbers\"[string range $html $p end]"
        lappend touched $n
    }
    return [list $parts $touched]
}

# The list of the changes in content the page shows no marker in, for the
# bar: their numbers and places, and their old and new texts as the text
# of a del and an ins.
proc ::tagsiftdiff::unshownHtml {r} {
    variable unshownPlaces
    if {![dict exists $r unshown] || ![llength [dict get $r unshown]]} {
        return ""
    }
    set out "<ol id=\"tagsift-unshown\" hidden>"
    foreach change [dict get $r unshown] {
        lassign $change no kind old new
        # Where the browser reads character references, the bar shows the
        # characters; only < and > are escaped, which keeps the text inert.
        set escape [expr {$kind in {iframe noembed noframes} ? "escapeHtml" : "escapeText"}]
        append out "<li data-at=\"$no\" data-where=\"[escapeHtml [dict get $unshownPlaces $kind]]\"><del>[$escape $old]</del><ins>[$escape $new]</ins></li>"
    }
    return "$out</ol>\n"
}
