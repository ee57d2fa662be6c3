# Where a browser's HTML parser sees tags, comments and raw text in a text
# that tagsift has cut into tokens.
#
# The tokenizer ends a tag at its first ">"; a browser ends it at the first
# ">" outside a quoted attribute value, ends a comment at "-->" or "--!>",
# reads the content of script, style, title, textarea and a few other
# elements as text up to their own end tag, and parses <svg> and <math>
# by other rules.  scanRegions finds every stretch where the two may
# disagree.  Only the tokens that can start such a stretch are looked at
# one by one: an ordinary tag (no quote left open, a name with no special
# meaning) means the same to both, and texts of a megabyte hold tens of
# thousands of them.

namespace eval ::tagsiftdiff {
    # A tag with quotes that the tokenizer and a browser end at the same
    # ">": attributes with a value in double quotes or none.
    variable plainTag {^<[A-Za-z][^\t\n\f\r />]*(?:[\t\n\f\r /]+[^\t\n\f\r />="'<]+(?:="[^"]*")?)*[\t\n\f\r /]*>$}
    # Start tags after which a browser reads by other rules, and globs for
    # the tags that may be one of them (scanRegions first takes the tags
    # whose first two letters may start one of these globs).
    variable specialTag {^<(?:script|style|title|textarea|xmp|iframe|noembed|noframes|noscript|plaintext|svg|math)(?:[\t\n\f\r />]|$)}
    variable specialGlobs {<[sS][cCtTvV]* <[tT][iIeE]* <[xX][mM]* <[iI][fF]*
        <[nN][oO]* <[pP][lL]* <[mM][aA]*}
    # A text of ASCII characters longer than this is read in windows of
    # at least this many characters past what is to be read (windowSpan).
    variable scanWindow 65536
    # The farthest position the constructs read inside <svg> or <math>
    # content reach, which no region of their own tells.
    variable scanReach 0
    # Elements whose content is text up to their end tag.
    variable rawText {script 1 style 1 title 1 textarea 1 xmp 1 iframe 1
        noembed 1 noframes 1 noscript 1}
    # Start tags that end <svg> or <math> content (and <font> with one of
    # the attributes color, face or size).
    variable breakout {b 1 big 1 blockquote 1 body 1 br 1 center 1 code 1
        dd 1 div 1 dl 1 dt 1 em 1 embed 1 h1 1 h2 1 h3 1 h4 1 h5 1 h6 1
        head 1 hr 1 i 1 img 1 li 1 listing 1 menu 1 meta 1 nobr 1 ol 1 p 1
        pre 1 ruby 1 s 1 small 1 span 1 strong 1 strike 1 sub 1 sup 1
        table 1 tt 1 u 1 ul 1 var 1}
    # Elements inside <svg> or <math> whose content is HTML again.
    variable integration {foreignobject 1 desc 1 title 1 mi 1 mo 1 mn 1
        ms 1 mtext 1}
    # One construct at a "<", by the rules of a browser's tokenizer: a
    # comment (1), a declaration (2), a processing instruction (3), "</>"
    # (4), an end tag (5), a bogus end tag (6) or a start tag (7).
    variable construct [apply {{} {
        set ws {[\t\n\f\r ]}
        set attr "\[^\\t\\n\\f\\r />\]\[^\\t\\n\\f\\r />=\]*(?!\[^\\t\\n\\f\\r />=\])(?:${ws}*=${ws}*(?:\"\[^\"\]*(?:\"|$)|'\[^'\]*(?:'|$)|\[^\\t\\n\\f\\r >\"'\]\[^\\t\\n\\f\\r >\]*(?!\[^\\t\\n\\f\\r >\])|(?=>)|$)|(?!${ws}*=))"
        set body "\[^\\t\\n\\f\\r />\]*(?!\[^\\t\\n\\f\\r />\])(?:\[\\t\\n\\f\\r /\]|$attr)*(?:>|$)"
        return "\\A<(?:(!--(?:-?>|(?!-?>)(?:\[^-\]|-(?!-!?>))*(?:--!?>|$)))|(!(?!--)\[^>\]*>?)|(\\?\[^>\]*>?)|(/>)|/(\[A-Za-z\]$body)|(/(?!\[A-Za-z>\])\[^>\]*>?)|(\[A-Za-z\]$body))"
    }}]
}

# The stretches of text (whose tokens are list) as a browser reads them:
# a sorted list of {from to kind} of character positions, kind being
# "text", "tag", "comment", "svg", "math" or the name of an element read
# as raw text (its content, without its tags).  Where no stretch is
# listed, a token that starts with "<" is a tag and any other is text.
proc ::tagsiftdiff::scanRegions {text list} {
    variable plainTag
    variable specialTag
    variable specialGlobs
    variable scanWindow
    set tagged [lsearch -all -glob $list {<*}]
    set tags [lmap k $tagged {lindex $list $k}]
    # Tags that are no start or end tag (^<(?:[^A-Za-z/]|/[^A-Za-z]|/?$)),
    # by globs: "<" and a character other than a letter or "/", or none;
    # "</" and anything but a letter.
    set odd [lsearch -all -not -glob $tags {<[A-Za-z/]*}]
    set closing [lsearch -all -glob $tags {</*}]
    if {[llength $closing]} {
        set named [lsearch -all -glob $tags {</[A-Za-z]*}]
        if {[llength $named] < [llength $closing]} {
            set ends [dict create]
            foreach n $closing {
                dict set ends $n 1
            }
            foreach n $named {
                dict unset ends $n
            }
            lappend odd {*}[dict keys $ends]
        }
    }
    # Globs first, then a regular expression on the few tags they leave:
    # a tag with no quote and no second "<" is plain.
    set quoted [lsearch -all -glob $tags {?*[\"'<]*}]
    # Pages repeat their tags: each one is read once.
    set quotedTags [lmap n $quoted {lindex $tags $n}]
    set notPlain [dict create]
    foreach t [lsearch -all -inline -not -regexp [lsort -unique $quotedTags] $plainTag] {
        dict set notPlain $t 1
    }
    if {[dict size $notPlain]} {
        foreach n $quoted t $quotedTags {
            if {[dict exists $notPlain $t]} {
                lappend odd $n
            }
        }
    }
    # The few tags that may be special, by a glob that takes in all of
    # specialGlobs, are searched by each of them.
    set maybe [lsearch -all -glob $tags {<[sStTxXiInNpPmM][cCtTvViIeEmMfFoOlLaA]*}]
    set maybeTags [lmap n $maybe {lindex $tags $n}]
    foreach glob $specialGlobs {
        foreach n [lsearch -all -glob $maybeTags $glob] {
            if {[regexp -nocase $specialTag [lindex $maybeTags $n]]} {
                lappend odd [lindex $maybe $n]
            }
        }
    }
    set odd [lsort -integer -unique $odd]
    set regions {}
    set pos 0
    set at 0
    set offset 0
    set window ""
    set base 0
    set long [expr {[string length $text] > $scanWindow
            && [string length $text] == [string bytelength $text]}]
    foreach n $odd {
        set k [lindex $tagged $n]
        incr offset [string length [tokensText $list $at $k]]
        set at $k
        set end [expr {$offset + [string length [lindex $list $k]]}]
        if {$end <= $pos} {
            continue
        }
        if {$long} {
            set pos [windowSpan $text [expr {max($pos, $offset)}] $end regions window base]
        } else {
            set pos [scanSpan $text [expr {max($pos, $offset)}] $end regions]
        }
    }
    return $regions
}

# scanSpan for a long text of ASCII characters, read in a window of it:
# the caller's variables windowVar and baseVar hold the window and where
# it starts, made anew from pos where it does not reach well past limit.
# A search or regular expression on the whole text would first copy all
# of it in wide characters.  Nothing is read before pos, and what scanSpan
# finds in the window that ends well inside it is what it finds in the
# whole text; a construct that reaches the window's end may go on past
# it, and is read again in a window four times as long, the last one
# ending where the text ends.
proc ::tagsiftdiff::windowSpan {text pos limit regionsVar windowVar baseVar} {
    variable scanWindow
    variable scanReach
    upvar 1 $regionsVar regions $windowVar window $baseVar base
    set len [string length $text]
    set size [string length $window]
    if {$pos < $base || ($limit + $scanWindow > $base + $size && $base + $size < $len)} {
        set base $pos
        set size [expr {$limit - $pos + 2 * $scanWindow}]
        set window [string range $text $base [expr {$base + $size - 1}]]
        set size [string length $window]
    }
    while 1 {
        set found {}
        set scanReach 0
        set end [scanSpan $window [expr {$pos - $base}] [expr {$limit - $base}] found]
        set far [expr {max($end, $scanReach)}]
        foreach region $found {
            set far [expr {max($far, [lindex $region 1])}]
        }
        if {$far < $size - 16 || $base + $size >= $len} {
            break
        }
        set window [string range $text $base [expr {$base + 4 * $size - 1}]]
        set size [string length $window]
    }
    foreach region $found {
        lassign $region from to kind
        lappend regions [list [expr {$from + $base}] [expr {$to + $base}] $kind]
    }
    return [expr {$end + $base}]
}

# Reads text from position pos (not inside any construct) up to at least
# limit, adding what it finds to the regions in the caller's variable
# regionsVar; returns the position reached.
proc ::tagsiftdiff::scanSpan {text pos limit regionsVar} {
    upvar 1 $regionsVar regions
    while {$pos < $limit} {
        set lt [string first < $text $pos]
        if {$lt < 0 || $lt >= $limit} {
            lappend regions [list $pos $limit text]
            return $limit
        }
        if {$lt > $pos} {
            lappend regions [list $pos $lt text]
        }
        set pos [scanConstruct $text $lt regions html]
    }
    return $pos
}

# Reads the construct at the "<" at position p in mode (html, svg or
# math), adding its regions; returns the position after it.  In html mode
# an element read as raw text and <svg> or <math> content are read too.
proc ::tagsiftdiff::scanConstruct {text p regionsVar mode} {
    variable construct
    variable rawText
    upvar 1 $regionsVar regions
    if {$mode ne "html" && [string equal -length 9 {<![CDATA[} \
            [string range $text $p [expr {$p + 8}]]]} {
        set end [string first "\]\]>" $text $p]
        return [expr {$end < 0 ? [string length $text] : $end + 3}]
    }
    if {![regexp -start $p -indices $construct $text m c d q empty e bogus s]} {
        lappend regions [list $p [expr {$p + 1}] text]
        return [expr {$p + 1}]
    }
    set end [expr {[lindex $m 1] + 1}]
    if {[lindex $s 0] < 0} {
        set kind [expr {[lindex $e 0] >= 0 || [lindex $empty 0] >= 0
                || [string equal -nocase -length 9 <!doctype [string range $text $p $end]]
                ? "tag" : "comment"}]
        lappend regions [list $p $end $kind]
        return $end
    }
    lappend regions [list $p $end tag]
    regexp {^[^\t\n\f\r />]*} [string range $text [lindex $s 0] [lindex $s 1]] name
    set name [string tolower $name]
    if {$mode ne "html" || [string index $text $end-1] ne ">"} {
        return $end
    }
    if {$name eq "svg" || $name eq "math"} {
        return [scanForeign $text $end $name regions]
    }
    if {$name eq "plaintext"} {
        lappend regions [list $end [string length $text] plaintext]
        return [string length $text]
    }
    if {![dict exists $rawText $name]} {
        return $end
    }
    set close [expr {$name eq "script" ? [scriptEnd $text $end]
            : [rawEnd $text $end $name]}]
    if {$close >= $end} {
        lappend regions [list $end $close $name]
    }
    if {$close < [string length $text]} {
        return [scanConstruct $text $close regions $mode]
    }
    return $close
}

# The position of the "<" of the end tag of a raw-text element named name
# whose content starts at from, or the end of text.
proc ::tagsiftdiff::rawEnd {text from name} {
    if {[regexp -nocase -indices -start $from "</$name\[\\t\\n\\f\\r />\]" $text m]} {
        return [lindex $m 0]
    }
    return [string length $text]
}

# The same for a script, where "<!--" and a "<script" after it change
# which "</script" ends it.
proc ::tagsiftdiff::scriptEnd {text from} {
    set p $from
    set state data
    set len [string length $text]
    set marks [dict create data {<!--|</script[\t\n\f\r />]} \
            escaped {-->|</?script[\t\n\f\r />]} double {-->|</script[\t\n\f\r />]}]
    while {[regexp -nocase -indices -start $p -- [dict get $marks $state] $text m]} {
        lassign $m at last
        set mark [string tolower [string range $text $at $last]]
        set p [expr {$last + 1}]
        if {$mark eq "<!--"} {
            # Its own dashes may end it: "<!-->" ends the escape at once.
            set state escaped
            set p [expr {$at + 2}]
        } elseif {$mark eq "-->"} {
            set state data
        } elseif {[string index $mark 1] ne "/"} {
            set state double
        } elseif {$state eq "data" || $state eq "escaped"} {
            return $at
        } else {
            set state escaped
        }
    }
    return $len
}

# Reads the content of an <svg> or <math> element from position from,
# where browsers parse by the rules of foreign content, and adds it as
# one region of that kind; returns the position of the "<" that ends it
# (its end tag, or a tag that ends it by the rules of HTML).
proc ::tagsiftdiff::scanForeign {text from kind regionsVar} {
    upvar 1 $regionsVar regions
    set stack [list [list $kind $kind]]
    set pos $from
    set inner {}
    variable scanReach
    while {[llength $stack] && [set lt [string first < $text $pos]] >= 0} {
        set mode [lindex $stack end 0]
        set next [scanConstruct $text $lt inner $mode]
        set scanReach [expr {max($scanReach, $next)}]
        set step [foreignStep [string range $text $lt [expr {$next - 1}]] $stack]
        if {$step eq "end"} {
            set pos $lt
            break
        }
        set stack $step
        set pos $next
        if {![llength $stack]} {
            # Its own end tag closed it.
            set pos $lt
        }
    }
    if {$lt < 0} {
        set pos [string length $text]
    }
    if {$pos >= $from} {
        lappend regions [list $from $pos $kind]
    }
    return $pos
}

# The stack of open foreign elements (each {mode name}) after construct t,
# or "end" when t ends the foreign content before it.
proc ::tagsiftdiff::foreignStep {t stack} {
    variable breakout
    variable integration
    if {![regexp {^<(/?)([A-Za-z][^\t\n\f\r />]*)} $t -> slash name]} {
        return $stack
    }
    set name [string tolower $name]
    set mode [lindex $stack end 0]
    if {$slash eq "/"} {
        set n [lindex [lsearch -all -exact -index 1 $stack $name] end]
        if {$n eq ""} {
            set n -1
        }
        if {$mode ne "html" && $name in {br p} && $n < 0} {
            return end
        }
        return [expr {$n < 0 ? $stack : [lrange $stack 0 $n-1]}]
    }
    if {$mode ne "html" && ([dict exists $breakout $name] || ($name eq "font"
            && [regexp -nocase {[\t\n\f\r /](color|face|size)[\t\n\f\r /=>]} $t]))} {
        return end
    }
    if {[string match */> $t] && $mode ne "html"} {
        return $stack
    }
    if {$name in {svg math}} {
        lappend stack [list $name $name]
    } elseif {$mode ne "html" && [dict exists $integration $name]} {
        lappend stack [list html $name]
    } elseif {$mode ne "html"} {
        lappend stack [list $mode $name]
    }
    return $stack
}
