# The document that tagsift-diff -page writes around a rendering of the
# new text.
#
# The new text is shown in a frame of its own (an iframe whose srcdoc is
# the rendering), sandboxed with scripts but without the same origin, so
# that nothing in it reaches the summary, the bar or the file system.  A
# Content-Security-Policy, which the frame inherits, lets run only the
# two scripts of ours, by their SHA-256 hashes (unless the new text's
# scripts are asked for), and lets load nothing but data: URLs; the new
# text's own stylesheets and images in its folder are put into the page as
# data: URLs.  The frame's script talks to the bar's through a message
# channel that the bar hands it.

namespace eval ::tagsiftdiff {
    variable sha256K {
        0x428a2f98 0x71374491 0xb5c0fbcf 0xe9b5dba5 0x3956c25b 0x59f111f1
        0x923f82a4 0xab1c5ed5 0xd807aa98 0x12835b01 0x243185be 0x550c7dc3
        0x72be5d74 0x80deb1fe 0x9bdc06a7 0xc19bf174 0xe49b69c1 0xefbe4786
        0x0fc19dc6 0x240ca1cc 0x2de92c6f 0x4a7484aa 0x5cb0a9dc 0x76f988da
        0x983e5152 0xa831c66d 0xb00327c8 0xbf597fc7 0xc6e00bf3 0xd5a79147
        0x06ca6351 0x14292967 0x27b70a85 0x2e1b2138 0x4d2c6dfc 0x53380d13
        0x650a7354 0x766a0abb 0x81c2c92e 0x92722c85 0xa2bfe8a1 0xa81a664b
        0xc24b8b70 0xc76c51a3 0xd192e819 0xd6990624 0xf40e3585 0x106aa070
        0x19a4c116 0x1e376c08 0x2748774c 0x34b0bcb5 0x391c0cb3 0x4ed8aa4a
        0x5b9cca4f 0x682e6ff3 0x748f82ee 0x78a5636f 0x84c87814 0x8cc70208
        0x90befffa 0xa4506ceb 0xbef9a3f7 0xc67178f2
    }
    # Types of the files of the new text's folder that the page takes in.
    variable mimeTypes {
        .css text/css .png image/png .jpg image/jpeg .jpeg image/jpeg
        .gif image/gif .webp image/webp .avif image/avif .svg image/svg+xml
        .ico image/x-icon .bmp image/bmp .woff font/woff .woff2 font/woff2
        .ttf font/ttf .otf font/otf .js text/javascript .mjs text/javascript
    }
    # The largest file taken in, in bytes.
    variable embedLimit [expr {8 << 20}]
}

# The SHA-256 digest of a byte string, as 32 bytes.
proc ::tagsiftdiff::sha256 {data} {
    variable sha256K
    set len [string length $data]
    append data \x80 [string repeat \0 [expr {(55 - $len) % 64}]] \
            [binary format W [expr {$len * 8}]]
    binary scan $data Iu* words
    set hs {0x6a09e667 0xbb67ae85 0x3c6ef372 0xa54ff53a 0x510e527f
        0x9b05688c 0x1f83d9ab 0x5be0cd19}
    set m 0xffffffff
    for {set i 0} {$i < [llength $words]} {incr i 16} {
        set w [lrange $words $i [expr {$i + 15}]]
        for {set t 16} {$t < 64} {incr t} {
            set x [lindex $w $t-15]
            set y [lindex $w $t-2]
            lappend w [expr {([lindex $w $t-16] + [lindex $w $t-7]
                + ((($x >> 7) | ($x << 25)) ^ (($x >> 18) | ($x << 14)) ^ ($x >> 3))
                + ((($y >> 17) | ($y << 15)) ^ (($y >> 19) | ($y << 13)) ^ ($y >> 10))) & $m}]
        }
        lassign $hs a b c d e f g h
        foreach k $sha256K x $w {
            set t1 [expr {($h + (((($e >> 6) | ($e << 26)) ^ (($e >> 11) | ($e << 21))
                ^ (($e >> 25) | ($e << 7))) & $m) + (($e & $f) ^ (~$e & $g)) + $k + $x) & $m}]
            set t2 [expr {(((($a >> 2) | ($a << 30)) ^ (($a >> 13) | ($a << 19))
                ^ (($a >> 22) | ($a << 10))) & $m) + (($a & $b) ^ ($a & $c) ^ ($b & $c))}]
            set h $g
            set g $f
            set f $e
            set e [expr {($d + $t1) & $m}]
            set d $c
            set c $b
            set b $a
            set a [expr {($t1 + $t2) & $m}]
        }
        set hs [lmap old $hs new [list $a $b $c $d $e $f $g $h] {
            expr {($old + $new) & $m}
        }]
    }
    return [binary format I* $hs]
}

# The CSP source that admits an inline script or style with text s.  The
# sources of our own scripts are worked out when tagsift-diff is built
# (tagsift-hashes.tcl, made by make-hashes.tcl) and taken from there for a
# text of the same length and CRC-32; any other text is hashed here.
proc ::tagsiftdiff::hashSource {s} {
    variable knownHashes
    set bytes [encoding convertto utf-8 $s]
    set key "[string length $bytes] [zlib crc32 $bytes]"
    if {[dict exists $knownHashes $key]} {
        return [dict get $knownHashes $key]
    }
    return "'sha256-[binary encode base64 [sha256 $bytes]]'"
}

namespace eval ::tagsiftdiff {
    # Length and CRC-32 of a text to its source for the policy.
    variable knownHashes {}
    apply {{file} {
        if {[file isfile $file]} {
            source -encoding utf-8 $file
        }
    } ::tagsiftdiff} [file join [file dirname [info script]] tagsift-hashes.tcl]
}

# The contents of one of the page's files (stylesheet, script) in dir.
proc ::tagsiftdiff::pageFile {dir name} {
    set ch [open [file join $dir $name] r]
    fconfigure $ch -encoding utf-8
    set data [read $ch]
    close $ch
    return $data
}

# The Content-Security-Policy of the page: our scripts (the texts in
# ours) by their hashes, or with scripts any inline script and data: URL.
# Styles stay open to 'unsafe-inline' because the frame inherits the
# policy and the new text's own style sheets and style attributes are part
# of its look; the outer document holds no style but ours.
proc ::tagsiftdiff::pagePolicy {ours scripts} {
    if {$scripts} {
        set src "'unsafe-inline' 'unsafe-eval' data:"
    } else {
        set src [join [lmap s $ours {hashSource $s}]]
    }
    return "default-src 'none'; script-src $src; style-src 'unsafe-inline' data:;\
            img-src data:; font-src data:; media-src data:; frame-src 'none';\
            base-uri 'none'; form-action 'none'"
}

# The path of file name relative to folder base, when it names a file
# inside folder root (by its real path) that the page may take in; else "".
proc ::tagsiftdiff::localFile {root base name} {
    variable mimeTypes
    variable embedLimit
    if {[regexp {^[A-Za-z][-+.A-Za-z0-9]*:|^[/\\]|^$} $name]} {
        return ""
    }
    regsub {[?#].*$} $name "" name
    set path [file join $base [string map {%20 " "} $name]]
    for {set i 0} {$i < 32 && ![catch {file readlink $path} to]} {incr i} {
        set path [file join [file dirname $path] $to]
    }
    set path [file normalize $path]
    if {[string first [file normalize $root]/ $path] != 0
            || ![dict exists $mimeTypes [string tolower [file extension $path]]]
            || ![file isfile $path] || [file size $path] > $embedLimit} {
        return ""
    }
    return $path
}

# A data: URL with the contents of file path, its url() references made
# data: URLs too when it is a stylesheet (files inside root only).
proc ::tagsiftdiff::dataUrl {root path depth} {
    variable mimeTypes
    set type [dict get $mimeTypes [string tolower [file extension $path]]]
    if {[catch {
        set ch [open $path rb]
        set data [read $ch]
        close $ch
    }]} {
        catch {close $ch}
        return ""
    }
    if {$type eq "text/css" && $depth < 3} {
        set css [encoding convertfrom utf-8 $data]
        set data [encoding convertto utf-8 [embedUrls $css $root [file dirname $path] \
                {url\(\s*["']?([^"')]*)["']?\s*\)} [incr depth]]]
    }
    return "data:$type;base64,[binary encode base64 $data]"
}

# Text with the local file named by the first group of each match of
# pattern re replaced by a data: URL: names relative to folder base, of
# files inside folder root.
proc ::tagsiftdiff::embedUrls {text root base re {depth 0}} {
    set out ""
    set at 0
    foreach {whole name} [regexp -all -inline -indices -nocase $re $text] {
        lassign $name from to
        set path [localFile $root $base [string range $text $from $to]]
        if {$path eq "" || [set url [dataUrl $root $path $depth]] eq ""} {
            continue
        }
        append out [string range $text $at [expr {$from - 1}]] $url
        set at [expr {$to + 1}]
    }
    return $out[string range $text $at end]
}

# Pairs of a tag of the new text (tokens lb) as it begins in the
# rendering, up to the end of a local file's name, and the same with that
# name a data: URL: its stylesheets, icons, images and (with scripts)
# scripts inside folder root.  Being a prefix, a tag also matches where
# the page has added the marker of a changed tag to it.
proc ::tagsiftdiff::embedPairs {lb root scripts} {
    set re {^<(?:link[^>]*[\t\n\f\r /]href|img[^>]*[\t\n\f\r /]src|source[^>]*[\t\n\f\r /]srcset}
    append re [expr {$scripts ? {|script[^>]*[\t\n\f\r /]src} : ""}]
    append re {)[\t\n\f\r ]*=[\t\n\f\r ]*(["']?)([^"'\t\n\f\r >]+)}
    set pairs {}
    foreach t [lsearch -all -inline -glob $lb {<[iIlLsS][mMiIoOcC][gGnNuUrR]*}] {
        if {![regexp -nocase -indices $re $t - quote name]} {
            continue
        }
        lassign $name from to
        set path [localFile $root $root [string range $t $from $to]]
        if {$path ne "" && [set url [dataUrl $root $path 0]] ne ""} {
            set end [expr {$to + [lindex $quote 1] - [lindex $quote 0] + 1}]
            lappend pairs [string range $t 0 $end] \
                    [string range $t 0 [expr {$from - 1}]]$url[string range $t $to+1 $end]
        }
    }
    return $pairs
}

# Pairs of the ways "http-equiv" is written in tokens lb (text, when not
# "", being the text they make) and an inert attribute name that reads
# the same as text, so that no meta element of the new text can refresh
# the page or set another policy.
proc ::tagsiftdiff::equivPairs {lb {text ""}} {
    set pairs {}
    # One look at the whole text spares most texts the pass over each token.
    if {$text eq ""} {
        set text [join $lb ""]
    }
    if {![textMatches {[hH][tT][tT][pP]-[eE][qQ][uU][iI][vV]} $text 10]} {
        return $pairs
    }
    foreach t [lsearch -all -inline -nocase -glob $lb *http-equiv*] {
        foreach name [regexp -all -inline -nocase {http-equiv} $t] {
            dict set pairs $name [string replace $name 4 4 "&#45;"]
        }
    }
    return $pairs
}

# Text for an attribute value in double quotes: "&" and the quote
# escaped, and each of pairs (a string map, its values escaped already)
# put in at the same time.
proc ::tagsiftdiff::quotedText {text pairs} {
    if {[llength $pairs]} {
        return [string map [concat $pairs {& &amp; \" &quot;}] $text]
    }
    # Split and join leave a long text as it is stored; string map would
    # make a copy of it in wide characters, slow to make and to turn back.
    return [join [split [join [split $text &] {&amp;}] {"}] {&quot;}]
}

# Where the doctype at the start of a rendering ends, as the regular
# expression doctype finds it, from the head of the rendering (all of it
# if whole): the index of its ">", -1 where there is none, or "" where
# the head does not tell.
proc ::tagsiftdiff::doctypeEnd {head doctype whole} {
    if {[regexp -nocase -indices -- $doctype $head m]} {
        return [lindex $m 1]
    }
    if {$whole} {
        return -1
    }
    # Past the white space and comments that the head holds whole, a
    # doctype or a comment that the head cuts may still start.
    regexp -indices {^(?:\uFEFF|[\t\n\f\r ]|<!--(?:[^-]|-(?!->))*-->)*} $head m
    set at [expr {[lindex $m 1] + 1}]
    set next [string range $head $at [expr {$at + 8}]]
    if {[string length $next] < 9 || [string equal -nocase $next <!doctype]
            || [string equal -length 4 $next <!--]} {
        return ""
    }
    return -1
}

# The text of the frame's srcdoc attribute, as a list of texts that give
# it joined: the rendering body of the new text (tokens lb; text, when not
# "", being the text they make), pieces escaped as renderPage escapes
# them, with our stylesheet and script first (after a doctype, which must
# come first for the page to keep its mode) or, for a fragment (whole 0),
# wrapped in a document of ours.  A long rendering is joined once and not
# copied again.  known, where not "", is {pairs}: the pairs of embedPairs
# and equivPairs for the new text, found already (pageAhead's).
proc ::tagsiftdiff::frameSource {body lb whole dir root scripts {text ""} {known ""}} {
    # Local files and http-equiv put in.  Their names and tags, escaped as
    # the rendering is, stand at the same places in it (no escape holds a
    # "<" or an "h"), each inside one token of the new text and so inside
    # one piece.
    if {[llength $known]} {
        set found [lindex $known 0]
    } else {
        set found [concat [embedPairs $lb $root $scripts] [equivPairs $lb $text]]
    }
    set pairs {}
    foreach {from to} $found {
        lappend pairs [quotedText $from {}] [quotedText $to {}]
    }
    if {[llength $pairs]} {
        set body [lmap piece $body {string map $pairs $piece}]
    }
    set ours [string map {& &amp; \" &quot;} "<style>[pageFile $dir tagsift-inner.css]</style><script>[pageFile $dir tagsift-inner.js]</script>"]
    if {!$whole} {
        return [list "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=&quot;utf-8&quot;>\n$ours\n</head>\n<body class=&quot;tagsift-text&quot;>\n" \
                [join $body ""] "\n</body>\n</html>\n"]
    }
    # The doctype is looked for in the first pieces, some 64 KB, and in no
    # more than their first 64K characters: a long rendering is not
    # indexed by character, which would make a copy of it in wide
    # characters where it is not ASCII.
    set size 0
    set k 0
    foreach piece $body {
        incr k
        if {[incr size [string bytelength $piece]] >= 65536} {
            break
        }
    }
    set head [join [lrange $body 0 [expr {$k - 1}]] ""]
    set rest [join [lrange $body $k end] ""]
    set doctype {^(?:\uFEFF|[\t\n\f\r ]|<!--(?:[^-]|-(?!->))*-->)*<!doctype[^>]*>}
    set short [expr {$size <= 65536}]
    set end [doctypeEnd [expr {$short ? $head : [string range $head 0 65535]}] $doctype \
            [expr {$short && $k == [llength $body]}]]
    if {$end eq ""} {
        set body $head$rest
        if {[regsub -nocase -- "($doctype)" $body "\\1[string map {\\ \\\\ & \\&} $ours]" body]} {
            return [list $body]
        }
        return [list $ours $body]
    }
    if {$end < 0} {
        return [list $ours $head $rest]
    }
    return [list [string range $head 0 $end] $ours [string range $head [expr {$end + 1}] end] $rest]
}

# Whether the new text (tokens lb) is a whole document: it has a doctype or
# an html, head or body tag.
proc ::tagsiftdiff::isDocument {lb} {
    foreach glob {<!DOCTYPE* <!doctype* <html* <HTML* <head* <HEAD* <body* <BODY*} {
        for {set k [lsearch -glob $lb $glob]} {$k >= 0} \
                {set k [lsearch -start [incr k] -glob $lb $glob]} {
            if {[regexp -nocase {^<(?:!doctype|html|head|body)(?:[\t\n\f\r />]|$)} [lindex $lb $k]]} {
                return 1
            }
        }
    }
    return 0
}

# The complete page, as a list of texts that give it joined, for the
# rendering r of renderPage of the new text's tokens lb: the summary and
# the bar, and the frame with the new text.  whole tells that the
# rendering is the whole new text; root is the folder its file names are
# relative to; scripts lets its scripts run; text, when not "", is the
# new text; known is as frameSource takes it.
proc ::tagsiftdiff::pageDocument {r lb oldName newName whole dir root scripts {text ""} {known ""}} {
    set whole [expr {$whole && [isDocument $lb]}]
    set frame [frameSource [dict get $r body] $lb $whole $dir $root $scripts $text $known]
    set css [pageFile $dir tagsift-page.css]
    set js [pageFile $dir tagsift-page.js]
    set policy [pagePolicy [list $js [pageFile $dir tagsift-inner.js]] $scripts]
    set title "tagsift-diff: [htmlText $oldName] &rarr; [htmlText $newName]"
    if {$whole && [dict get $r title] ne ""} {
        set title [dict get $r title]
    }
    set note [expr {$scripts ? "<span class=\"tagsift-scripts\">the new\
            page's scripts run</span>" : ""}]
    return [list "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<meta\
            http-equiv=\"Content-Security-Policy\" content=\"$policy\">\n<title>$title</title>\n<style>$css</style>\n</head>\n<body>\n<div\
            class=\"tagsift-top\">\n[summaryHtml $oldName $newName $r $note][barHtml $r]</div>\n<iframe\
            id=\"tagsift-frame\" title=\"the new page with its changes marked\"\
            sandbox=\"allow-scripts\" srcdoc=\"" {*}$frame \
            "\"></iframe>\n<script>$js</script>\n</body>\n</html>\n"]
}
