# tagsift-diff -r: the files of two folders compared pair by pair.
#
# The two folders are walked side by side, as diff -r does: a name in one
# folder only is reported and not entered, a file is compared with the file
# of the same relative path.  Symbolic links are followed only to what lies
# inside the same folder, and a folder already walked is not walked again,
# so no link leads out and none makes a loop.  The comparisons run on all
# cores (threads of the Thread package, else one process per core), and
# their results are written in the order of the names.

source -encoding utf-8 [file join [file dirname [info script]] tagsift-render.tcl]
source -encoding utf-8 [file join [file dirname [info script]] tagsift-page.tcl]
source -encoding utf-8 [file join [file dirname [info script]] tagsift-words.tcl]

# The real path of path: every symbolic link on it followed.
proc ::tagsiftdiff::realPath {path} {
    for {set i 0} {$i < 40} {incr i} {
        set path [file normalize $path]
        if {[catch {file type $path} type] || $type ne "link"} {
            return $path
        }
        set path [linkedPath $path]
    }
    return $path
}

# Whether real path is root or inside it.
proc ::tagsiftdiff::isInside {path root} {
    return [expr {$path eq $root || [string first $root/ $path] == 0
            || $root eq "/"}]
}

# What the entry name of folder dir (inside real folder root) is to the
# walk: {file PATH}, {dir PATH KEY} (KEY tells folders apart), {skip WHY}
# or {trouble WHY}.  PATH is where to read it.
proc ::tagsiftdiff::entryKind {dir name root} {
    # Joined as strings: file join takes a name starting with ~ for a
    # home folder.
    set path $dir/$name
    if {[catch {file lstat $path st} msg opts]} {
        return [list trouble [reason $msg $opts]]
    }
    if {$st(type) eq "link"} {
        set real [realPath $path]
        if {![isInside $real $root]} {
            return [list skip "symbolic link out of the folder, not followed"]
        }
        if {[catch {file stat $real st} msg opts]} {
            return [list skip "symbolic link to nothing"]
        }
        set path $real
    }
    switch -- $st(type) {
        file { return [list file $path] }
        directory { return [list dir $path $st(dev):$st(ino)] }
    }
    return [list skip "not a regular file"]
}

# The entries of folder dir: a dict of name to entryKind, or an error.
proc ::tagsiftdiff::listFolder {dir root} {
    set names [glob -nocomplain -tails -directory $dir * .*]
    set entries [dict create]
    foreach name [lsort $names] {
        if {$name ni {. ..}} {
            dict set entries $name [entryKind $dir $name $root]
        }
    }
    return $entries
}

# Walk folders a and b (relative path rel, "" at the top) side by side and
# append what is found to the walk's list of items:
#   {pair REL PATHA PATHB}  a file on both sides, to compare;
#   {line TEXT STATUS}      a line of the report with its exit status;
#   {note TEXT}             a message for standard error only.
proc ::tagsiftdiff::walk {o a b rel} {
    variable walkItems
    variable walkSeen
    set names {}
    foreach side {a b} dir [list $a $b] {
        set root [dict get $o root$side]
        if {[catch {listFolder $dir $root} entries($side) opts]} {
            lappend walkItems [list trouble "[shownPath $o $side $rel]: [reason $entries($side) $opts]"]
            return
        }
        lappend names {*}[dict keys $entries($side)]
    }
    foreach name [lsort -unique $names] {
        set ka [expr {[dict exists $entries(a) $name] ? [dict get $entries(a) $name] : "none"}]
        set kb [expr {[dict exists $entries(b) $name] ? [dict get $entries(b) $name] : "none"}]
        walkEntry $o $a $b $rel $name $ka $kb
    }
}

# One name of the walk in relative folder rel, of kind ka in folder a and
# kb in folder b.
proc ::tagsiftdiff::walkEntry {o a b rel name ka kb} {
    variable walkItems
    variable walkSeen
    set here [expr {$rel eq "" ? $name : "$rel/$name"}]
    set wanted 0
    foreach glob [dict get $o include] {
        if {[string match $glob $name]} {
            set wanted 1
        }
    }
    set ta [lindex $ka 0]
    set tb [lindex $kb 0]
    foreach t [list $ta $tb] k [list $ka $kb] side {a b} {
        if {$t eq "skip" && $wanted} {
            lappend walkItems [list note "[shownPath $o $side $here]: [lindex $k 1]"]
        } elseif {$t eq "trouble"} {
            lappend walkItems [list trouble "[shownPath $o $side $here]: [lindex $k 1]"]
        }
    }
    if {$ta eq "dir" && $tb eq "dir"} {
        if {[dict exists $walkSeen a [lindex $ka 2]] || [dict exists $walkSeen b [lindex $kb 2]]} {
            return
        }
        dict set walkSeen a [lindex $ka 2] 1
        dict set walkSeen b [lindex $kb 2] 1
        walk $o [lindex $ka 1] [lindex $kb 1] $here
    } elseif {$ta eq "file" && $tb eq "file"} {
        if {$wanted} {
            lappend walkItems [list pair $here [lindex $ka 1] [lindex $kb 1]]
        }
    } elseif {$ta in {file dir} && $tb in {file dir}} {
        lappend walkItems [list line "File [shownPath $o a $here] is a\
                [expr {$ta eq "dir" ? "directory" : "regular file"}] while file\
                [shownPath $o b $here] is a\
                [expr {$tb eq "dir" ? "directory" : "regular file"}]" 1]
    } elseif {$ta in {file dir} && ($ta eq "dir" || $wanted) && $tb eq "none"} {
        lappend walkItems [list line "Only in [shownPath $o a $rel]: [shownName $name]" 1]
    } elseif {$tb in {file dir} && ($tb eq "dir" || $wanted) && $ta eq "none"} {
        lappend walkItems [list line "Only in [shownPath $o b $rel]: [shownName $name]" 1]
    }
}

# A file name as it may be shown: control characters made visible.
proc ::tagsiftdiff::shownName {name} {
    return [visible $name]
}

# The name of relative path rel in folder a or b (side) as the command line
# gave the folder, as it may be shown.
proc ::tagsiftdiff::shownPath {o side rel} {
    set top [dict get $o [expr {$side eq "a" ? "oldName" : "newName"}]]
    return [shownName [expr {$rel eq "" ? $top : "[string trimright $top /]/$rel"}]]
}

# Compare one pair of files for options o; returns a dict with status
# (same, differ, binary or trouble), and text (the report's line or the
# word diff), why (for trouble), counts and page (with -page).
proc ::tagsiftdiff::compareJob {o rel pathA pathB dir} {
    variable guessed {}
    set nameA [string trimright [dict get $o oldName] /]/$rel
    set nameB [string trimright [dict get $o newName] /]/$rel
    dict set o oldName $nameA
    dict set o newName $nameB
    set result [dict create status differ text "" counts {} page ""]
    if {[catch {
        set old [readInput $pathA [dict get $o enc]]
        set new [readInput $pathB [dict get $o enc]]
    } msg]} {
        set msg [string map [list $pathA $nameA $pathB $nameB] $msg]
        return [dict merge $result [dict create status trouble why $msg]]
    }
    if {![dict get $o text] && ([dict get $old binary] || [dict get $new binary])} {
        lassign [binaryResult $o $old $new] data differ
        set status [expr {$differ ? "binary" : "same"}]
        return [dict merge $result [dict create status $status \
                text "Binary files [shownName $nameA] and [shownName $nameB] differ\n"]]
    }
    set a [dict get $old text]
    set b [dict get $new text]
    if {$a eq $b} {
        return [dict merge $result [dict create status same]]
    }
    dict set result text "Files [shownName $nameA] and [shownName $nameB] differ\n"
    if {![dict get $o words] && ![dict get $o page] && ![dict get $o ignoreSpace]} {
        # Texts that differ have tokens that differ.
        return $result
    }
    lassign [viewOps $a $b [dict get $o ignoreSpace] [dict get $o tokens]] la lb ops
    if {[lsearch -exact -index 0 -not $ops equal] < 0} {
        return [dict merge $result [dict create status same]]
    }
    if {[dict get $o words]} {
        dict set result text [wordView $la $lb $ops $o]
    }
    if {[dict get $o page]} {
        lassign [pageBytes $o $a $b $la $lb $ops $dir] data r
        set page [pagePath $rel]
        if {[catch {
            file mkdir [file dirname [file join [dict get $o out] $page]]
            writeFile [file join [dict get $o out] $page] $data
        } msg]} {
            return [dict merge $result [dict create status trouble why $msg]]
        }
        dict set result page $page
        dict set result counts [dict create insert [dict get $r insert] \
                delete [dict get $r delete] replace [dict get $r replace]]
    }
    return $result
}

# Where the page of relative path rel goes inside the output folder.
proc ::tagsiftdiff::pagePath {rel} {
    if {![regexp -nocase {\.x?html?$} $rel]} {
        append rel .html
    }
    return pages/$rel
}

# Options o with the real folders to compare, after the checks: both are
# folders, and an output folder lies inside neither.
proc ::tagsiftdiff::treeOptions {o} {
    foreach side {a b} key {oldName newName} {
        set name [dict get $o $key]
        if {![file isdirectory $name]} {
            fail "$name: not a folder"
        }
        dict set o root$side [realPath $name]
    }
    set out [dict get $o out]
    if {$out ne ""} {
        set real [realPath $out]
        foreach side {a b} key {oldName newName} {
            if {[isInside $real [dict get $o root$side]]} {
                fail "$out is inside the folder [dict get $o $key]; choose another output folder"
            }
        }
        if {[file exists $out] && ![file isdirectory $out]} {
            fail "$out: not a folder"
        }
        if {[catch {file mkdir $out} msg opts]} {
            fail "$out: cannot make the folder: [reason $msg $opts]"
        }
    }
    return $o
}

# Run -r for options o with data folder dir; returns the exit status.
proc ::tagsiftdiff::treeMain {o dir} {
    variable walkItems {}
    variable walkSeen [dict create a {} b {}]
    variable results
    array unset results
    variable next 0
    variable status 0
    variable indexRows {}
    set o [treeOptions $o]
    foreach side {a b} {
        file stat [dict get $o root$side] st
        dict set walkSeen $side $st(dev):$st(ino) 1
    }
    walk $o [dict get $o roota] [dict get $o rootb] ""
    set jobs {}
    set k 0
    foreach item $walkItems {
        if {[lindex $item 0] eq "pair"} {
            lappend jobs [lrange $item 1 end]
            lset walkItems $k end+1 [expr {[llength $jobs] - 1}]
        }
        incr k
    }
    runJobs $o $dir $jobs
    flushReport $o
    progress done 0 0
    if {[dict get $o page]} {
        writeIndex $o
    }
    return $status
}

# Take the result of job k, and write what can be written in order.
proc ::tagsiftdiff::jobDone {o k result} {
    variable results
    set results($k) $result
    flushReport $o
}

# Write the walk's items in order, up to the first pair not compared yet.
proc ::tagsiftdiff::flushReport {o} {
    variable results
    variable walkItems
    variable next
    while {$next < [llength $walkItems]} {
        set item [lindex $walkItems $next]
        if {[lindex $item 0] eq "pair"} {
            set k [lindex $item end]
            if {![info exists results($k)]} {
                break
            }
            reportPair $o $item $results($k)
            unset results($k)
        } else {
            reportItem $o $item
        }
        incr next
    }
}

# Write a line of the report, or the trouble or note of a walk item.
proc ::tagsiftdiff::reportItem {o item} {
    variable status
    variable indexRows
    lassign $item kind text code
    switch -- $kind {
        line {
            set status [expr {max($status, $code)}]
            if {[dict get $o out] eq ""} {
                progress done 0 0
                writeStdout [encoding convertto [encoding system] $text\n]
            }
            lappend indexRows [list $text "" {} ""]
        }
        trouble {
            set status 2
            progress done 0 0
            catch {puts stderr "tagsift-diff: $text"}
            lappend indexRows [list $text "" {} "cannot be read: no page"]
        }
        note {
            progress done 0 0
            catch {puts stderr "tagsift-diff: $text"}
        }
    }
}

# Write the outcome of comparing a pair of files.
proc ::tagsiftdiff::reportPair {o item result} {
    variable status
    variable indexRows
    set rel [lindex $item 1]
    switch -- [dict get $result status] {
        same { return }
        trouble {
            set status 2
            progress done 0 0
            catch {puts stderr "tagsift-diff: [shownName [dict get $result why]]"}
            lappend indexRows [list [shownName $rel] "" {} \
                    "no page: [shownName [dict get $result why]]"]
            return
        }
        binary {
            lappend indexRows [list [shownName $rel] "" {} "binary files differ: no page"]
        }
        differ {
            lappend indexRows [list [shownName $rel] [dict get $result page] \
                    [dict get $result counts] ""]
        }
    }
    set status [expr {max($status, 1)}]
    if {[dict get $o out] eq ""} {
        progress done 0 0
        writeStdout [encoding convertto [encoding system] [dict get $result text]]
    }
}

# Progress on a terminal for runs that last: "compared K of N files",
# updated at most five times a second, from a second on; "done" clears
# it, as before each line of the report.
proc ::tagsiftdiff::progress {what k n} {
    variable progressAt
    variable progressShown
    set now [clock milliseconds]
    if {$what eq "start"} {
        set progressAt [expr {$now + 1000}]
        set progressShown [expr {[isTerminal stderr] ? 0 : -1}]
        return
    }
    if {![info exists progressShown] || $progressShown < 0} {
        return
    }
    if {$what eq "done"} {
        if {$progressShown} {
            catch {puts -nonewline stderr "\r\x1b\[K"; flush stderr}
            set progressShown 0
        }
        return
    }
    if {$now >= $progressAt} {
        catch {puts -nonewline stderr "\rcompared $k of $n files"; flush stderr}
        set progressShown 1
        set progressAt [expr {$now + 200}]
    }
}

# Compare the pairs of files jobs ({rel pathA pathB} each) on up to -jobs
# workers, passing each result to jobDone as it comes.
proc ::tagsiftdiff::runJobs {o dir jobs} {
    variable pipeClosed
    set n [dict get $o jobs]
    if {$n == 0} {
        set n [cores]
    }
    set n [expr {min($n, [llength $jobs])}]
    progress start 0 [llength $jobs]
    if {$n <= 1} {
        set k 0
        foreach job $jobs {
            jobDone $o $k [compareJob $o {*}$job $dir]
            progress step [incr k] [llength $jobs]
            if {[info exists pipeClosed]} {
                break
            }
        }
    } elseif {![catch {package require Thread 2.7}]} {
        runThreads $o $dir $jobs $n
    } else {
        runChildren $o $dir $jobs $n
    }
}

# The script that gives a worker the procedures and settings of this one
# and the extension.
proc ::tagsiftdiff::workerScript {} {
    set script "namespace eval ::tagsiftdiff {}\n"
    set lib [lindex [lsearch -inline -index 1 [info loaded] Tagsift] 0]
    append script [list load $lib Tagsift] \n
    foreach var [info vars ::tagsiftdiff::*] {
        if {[info exists $var] && ![array exists $var] && [namespace tail $var] ni
                {pipeClosed walkItems walkSeen indexRows}} {
            append script [list set $var [set $var]] \n
        }
    }
    foreach p [info procs ::tagsiftdiff::*] {
        set params {}
        foreach arg [info args $p] {
            lappend params [expr {[info default $p $arg value] ?
                    [list $arg $value] : $arg}]
        }
        append script [list proc $p $params [info body $p]] \n
    }
    return $script
}

# runJobs on threads of the Thread package.
proc ::tagsiftdiff::runThreads {o dir jobs n} {
    variable pipeClosed
    set pool [tpool::create -minworkers $n -maxworkers $n -initcmd [workerScript]]
    set ids [dict create]
    set k 0
    foreach job $jobs {
        dict set ids [tpool::post -nowait $pool \
                [list ::tagsiftdiff::compareJob $o {*}$job $dir]] $k
        incr k
    }
    set pending [dict keys $ids]
    set done 0
    while {[llength $pending] && ![info exists pipeClosed]} {
        foreach id [tpool::wait $pool $pending pending] {
            if {[catch {tpool::get $pool $id} result]} {
                set result [dict create status trouble why $result]
            }
            jobDone $o [dict get $ids $id] $result
            progress step [incr done] [llength $jobs]
        }
    }
    tpool::release $pool
}

# runJobs on child processes: this program in worker mode, one per core,
# each given the next job when it reports on its last.  A message either
# way is its length in bytes on a line, then its bytes (a Tcl list in
# UTF-8).
proc ::tagsiftdiff::runChildren {o dir jobs n} {
    global env
    variable pipeClosed
    variable childDone
    set env(TAGSIFT_DIFF_WORKER) 1
    set children {}
    for {set i 0} {$i < $n} {incr i} {
        lappend children [open |[list [info nameofexecutable] [info script]] r+]
    }
    unset env(TAGSIFT_DIFF_WORKER)
    set queue [lrange [lsearch -all $jobs *] 0 end]
    set running 0
    set done 0
    foreach ch $children {
        fconfigure $ch -translation binary -buffering full
        if {[llength $queue]} {
            set queue [lassign $queue k]
            sendMessage $ch [list $o {*}[lindex $jobs $k] $dir]
            dict set busy $ch $k
            incr running
            fileevent $ch readable [list set ::tagsiftdiff::childDone $ch]
        }
    }
    while {$running && ![info exists pipeClosed]} {
        vwait ::tagsiftdiff::childDone
        set ch $childDone
        if {[catch {receiveMessage $ch} result] || ![dict exists $result status]} {
            set result [dict create status trouble why "a worker ended: $result"]
            fileevent $ch readable {}
            incr running -1
            jobDone $o [dict get $busy $ch] $result
            continue
        }
        jobDone $o [dict get $busy $ch] $result
        progress step [incr done] [llength $jobs]
        if {[llength $queue]} {
            set queue [lassign $queue k]
            sendMessage $ch [list $o {*}[lindex $jobs $k] $dir]
            dict set busy $ch $k
        } else {
            fileevent $ch readable {}
            incr running -1
        }
    }
    foreach ch $children {
        catch {close $ch}
    }
    # Should every worker have ended early, the jobs left are trouble.
    foreach k [expr {[info exists pipeClosed] ? {} : $queue}] {
        jobDone $o $k [dict create status trouble why "no worker left to compare it"]
    }
}

proc ::tagsiftdiff::sendMessage {ch message} {
    set bytes [encoding convertto utf-8 $message]
    puts -nonewline $ch "[string length $bytes]\n$bytes"
    flush $ch
}

# The next message on ch; an error at its end.
proc ::tagsiftdiff::receiveMessage {ch} {
    if {[gets $ch length] < 0 || ![string is digit -strict $length]} {
        error "no reply"
    }
    set bytes [read $ch $length]
    if {[string length $bytes] != $length} {
        error "a cut reply"
    }
    return [encoding convertfrom utf-8 $bytes]
}

# Worker mode: compare the pairs of files that come on standard input and
# reply on standard output, until standard input ends.
proc ::tagsiftdiff::workerLoop {} {
    fconfigure stdin -translation binary
    fconfigure stdout -translation binary -buffering full
    while {![catch {receiveMessage stdin} message]} {
        lassign $message o rel pathA pathB dir
        if {[catch {compareJob $o $rel $pathA $pathB $dir} result]} {
            set result [dict create status trouble why $result]
        }
        sendMessage stdout $result
    }
}

# The index page of the output folder: a table of the files that differ,
# with their changes and a link to their page, sorted by name
# (index.html) and by the number of changes (index-by-changes.html).
proc ::tagsiftdiff::writeIndex {o} {
    variable indexRows
    set byName $indexRows
    set byChanges [lsort -decreasing -command ::tagsiftdiff::compareChanges $indexRows]
    set out [dict get $o out]
    writeFile [file join $out index.html] [encoding convertto utf-8 \
            [indexPage $o $byName]]
    writeFile [file join $out index-by-changes.html] [encoding convertto utf-8 \
            [indexPage $o $byChanges]]
}

proc ::tagsiftdiff::rowChanges {row} {
    set n 0
    dict for {- count} [lindex $row 2] {
        incr n $count
    }
    return $n
}

proc ::tagsiftdiff::compareChanges {x y} {
    return [expr {[rowChanges $x] - [rowChanges $y]}]
}

# A relative path as a link: each part percent-encoded.
proc ::tagsiftdiff::encodeLink {path} {
    set parts {}
    foreach part [split $path /] {
        set enc ""
        foreach byte [split [encoding convertto utf-8 $part] ""] {
            if {[string match {[A-Za-z0-9._~-]} $byte]} {
                append enc $byte
            } else {
                append enc [format %%%02X [scan $byte %c]]
            }
        }
        lappend parts $enc
    }
    return [join $parts /]
}

# One index page with rows in order; the headings of the first two
# columns link to the pages sorted by them.
proc ::tagsiftdiff::indexPage {o rows} {
    set title "Changes from [dict get $o oldName] to [dict get $o newName]"
    set html "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
    append html "<meta http-equiv=\"Content-Security-Policy\"\
            content=\"default-src 'none'; base-uri 'none'; form-action 'none'\">\n"
    append html "<title>[escapeHtml $title]</title>\n</head>\n<body>\n"
    append html "<h1>[escapeHtml $title]</h1>\n"
    append html "<p>[plural [llength $rows] "file differs" "files differ"].</p>\n"
    append html "<table border=\"1\" cellpadding=\"4\">\n<tr>\
            <th><a href=\"index.html\">File</a></th>\
            <th><a href=\"index-by-changes.html\">Changes</a></th>\
            <th>Insertions</th><th>Deletions</th><th>Replacements</th></tr>\n"
    foreach row $rows {
        lassign $row name page counts note
        if {$page ne ""} {
            set cell "<a href=\"[escapeHtml [encodeLink $page]]\">[escapeHtml $name]</a>"
            set numbers [lmap key {insert delete replace} {dict get $counts $key}]
            append html "<tr><td>$cell</td><td>[rowChanges $row]</td><td>[join $numbers </td><td>]</td></tr>\n"
        } else {
            set text [expr {$note eq "" ? "" : " ([escapeHtml $note])"}]
            append html "<tr><td>[escapeHtml $name]$text</td><td colspan=\"4\"></td></tr>\n"
        }
    }
    append html "</table>\n</body>\n</html>\n"
    return $html
}
