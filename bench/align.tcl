# The alignment of tagsift-diff's reading views, judged:
#
#   tclsh bench/align.tcl ?options? BUILD_DIR
#
# family   pages whose paragraphs draw on small vocabularies (20 and 200
#          words), with 0.1%, 2% and 10% of their words edited, from 5 KB
#          to 4 MB (bench/vocab.tcl makes them): the words the reading
#          view shows changed against the words the edits touched (a
#          replaced word counting once on each side), which must be at
#          most 1.5 times as many; beside them the same count with the
#          extension's own matching (-tokens), and the time to align
#          in this process.
# page     a 6 KB page of short paragraphs from 50 words, with ids and one
#          without, with some 17 edited words: at most 25 words shown
#          changed (the extension's own matching shows hundreds here).
# speed    tagsift-diff's wall time on 4 MB small-vocabulary pairs and on
#          the corpus's aria-far pages joined four times: plain output,
#          -page and -page -tokens; the first run (cold) and the median of
#          the next -runs (warm).
# corpus   every page pair of the corpus: the changes the page shows (its
#          count of visible changes, and the words in them) with the
#          extension's matching and with the reader's; and with -before
#          DIR, the wall time of -page for the tagsift-diff in DIR (an
#          earlier version with its files) against this one.
#
# Options:
#   -groups LIST   the groups to run (family,page,speed,corpus)
#   -runs N        warm runs per timing (3)
#   -before DIR    the folder of an earlier tagsift-diff, for corpus times
#   -corpus DIR    the page pairs (default ../shared/corpus beside the
#                  project, or $TAGSIFT_CORPUS)

set here [file dirname [file normalize [info script]]]
source [file join $here vocab.tcl]

array set opt {-groups family,page,speed,corpus -runs 3 -before "" -corpus ""}
if {[llength $argv] % 2 != 1} {
    puts stderr "usage: tclsh bench/align.tcl ?-groups LIST? ?-runs N? ?-before DIR? ?-corpus DIR? BUILD_DIR"
    exit 2
}
array set opt [lrange $argv 0 end-1]
set build [file normalize [lindex $argv end]]
if {$opt(-corpus) eq ""} {
    set opt(-corpus) [expr {[info exists env(TAGSIFT_CORPUS)] ? $env(TAGSIFT_CORPUS)
            : [file join $here .. .. shared corpus]}]
}
load [file join $build libtagsift[info sharedlibextension]] Tagsift
source -encoding utf-8 [file join $build tagsift-align.tcl]
set groups [split $opt(-groups) ,]

# {visible changes, words in them} of the opcodes ops of la and lb, as the
# page counts them: changes of white space alone are not shown.
proc shown {la lb ops} {
    set changes 0
    set words 0
    foreach op $ops {
        lassign $op tag i1 i2 j1 j2
        if {$tag eq "equal" || [::tagsiftdiff::spaceOnly $la $lb $op]} {
            continue
        }
        incr changes
        foreach t [concat [lrange $la $i1 [expr {$i2 - 1}]] [lrange $lb $j1 [expr {$j2 - 1}]]] {
            if {[::tagsiftdiff::isWord $t]} {
                incr words
            }
        }
    }
    list $changes $words
}

# Milliseconds the script takes, and its result, in the caller's frame.
proc timed {script} {
    set t0 [clock microseconds]
    set r [uplevel 1 $script]
    list [expr {([clock microseconds] - $t0) / 1000}] $r
}

set failed 0
if {"family" in $groups} {
    puts "family: size vocab edits style | edited | reader words ratio ms | -tokens words"
    foreach size {5000 100000 1000000 4000000} {
        foreach vocab {20 200} {
            foreach permille {1 20 100} {
                foreach style {list prose} {
                    lassign [::bench::vocabPage $size $vocab $permille 0 $style] old new edited
                    lassign [timed {::tagsiftdiff::alignTexts $old $new 0 0}] ms aligned
                    lassign [shown {*}$aligned] - words
                    lassign [shown {*}[::tagsiftdiff::alignTexts $old $new 0 1]] - exact
                    set ratio [expr {$edited ? double($words) / $edited : 0}]
                    set mark [expr {$ratio <= 1.5 ? "" : "  OVER 1.5"}]
                    if {$mark ne ""} {
                        incr failed
                    }
                    puts [format "  %8d %4d %5.1f%% %-5s | %6d | %7d %5.2f %6d | %7d%s" \
                            $size $vocab [expr {$permille / 10.0}] $style $edited \
                            $words $ratio $ms $exact $mark]
                }
            }
        }
    }
}

if {"page" in $groups} {
    foreach ids {1 0} {
        lassign [::bench::vocabPage 6000 50 20 $ids list] old new edited
        set paragraphs [regexp -all {<p[ >]} $old]
        lassign [shown {*}[::tagsiftdiff::alignTexts $old $new 0 0]] changes words
        lassign [shown {*}[::tagsiftdiff::alignTexts $old $new 0 1]] exactChanges exact
        puts "page: [string length $old] characters, $paragraphs paragraphs\
                [expr {$ids ? "with" : "without"}] ids, $edited words edited:\
                reader $words words in $changes changes, -tokens $exact words in\
                $exactChanges changes[expr {$words <= 25 ? "" : "  OVER 25"}]"
        if {$words > 25} {
            incr failed
        }
    }
}

# Wall milliseconds of tagsift-diff in dir with args: {cold warm}.
proc toolTime {dir runs args} {
    set times {}
    for {set r 0} {$r <= $runs} {incr r} {
        set t0 [clock microseconds]
        catch {exec [info nameofexecutable] [file join $dir tagsift-diff] {*}$args > /dev/null}
        lappend times [expr {([clock microseconds] - $t0) / 1000}]
    }
    list [lindex $times 0] [lindex [lsort -integer [lrange $times 1 end]] [expr {$runs / 2}]]
}

# The text of file name as it is.
proc readRaw {name} {
    set ch [open $name r]
    fconfigure $ch -encoding utf-8 -translation lf
    set text [read $ch]
    close $ch
    return $text
}

if {"speed" in $groups} {
    set tmp [file join [file dirname $build] align-bench-[pid]]
    file mkdir $tmp
    puts "speed: tagsift-diff wall ms, cold/warm"
    # {label old new}: the small-vocabulary pairs, and the corpus's aria
    # pages four times over (3.9 MB, each copy with the edits of the pair).
    set pairs {}
    foreach {style permille} {list 20 prose 100} {
        lassign [::bench::vocabPage 4000000 20 $permille 0 $style] old new
        lappend pairs [format "4 MB %-5s %4.1f%%" $style [expr {$permille / 10.0}]] $old $new
    }
    set aria [file join $opt(-corpus) aria-far]
    if {[file isfile $aria.old.html] && [file isfile $aria.new.html]} {
        lappend pairs "aria-far x4     " [string repeat [readRaw $aria.old.html] 4] \
                [string repeat [readRaw $aria.new.html] 4]
    } else {
        puts "  aria-far x4: skipped, no corpus in $opt(-corpus)"
    }
    foreach {label old new} $pairs {
        set a [file join $tmp old.html]
        set b [file join $tmp new.html]
        foreach f [list $a $b] t [list $old $new] {
            set ch [open $f w]
            fconfigure $ch -encoding utf-8 -translation lf
            puts -nonewline $ch $t
            close $ch
        }
        lassign [toolTime $build $opt(-runs) $a $b] pc pw
        lassign [toolTime $build $opt(-runs) -page $a $b] rc rw
        lassign [toolTime $build $opt(-runs) -page -tokens $a $b] tc tw
        puts [format "  %s: plain %d/%d  -page %d/%d (%.2fx warm, %.2fx cold)  -page -tokens %d/%d" \
                $label $pc $pw $rc $rw [expr {double($rw) / $pw}] [expr {double($rc) / $pc}] $tc $tw]
    }
    file delete -force $tmp
}

if {"corpus" in $groups && [file isdirectory $opt(-corpus)]} {
    puts "corpus: pair | -tokens changes words | reader changes words\
            [expr {$opt(-before) ne "" ? "| -page ms before/after (warm)" : ""}]"
    foreach f [lsort [glob -directory $opt(-corpus) *.old.html]] {
        set name [string range [file tail $f] 0 end-9]
        set g [file join $opt(-corpus) $name.new.html]
        set texts {}
        foreach file [list $f $g] {
            set ch [open $file r]
            fconfigure $ch -encoding utf-8
            lappend texts [read $ch]
            close $ch
        }
        lassign [shown {*}[::tagsiftdiff::alignTexts {*}$texts 0 1]] ec ew
        lassign [shown {*}[::tagsiftdiff::alignTexts {*}$texts 0 0]] rc rw
        set line [format "  %-16s | %5d %6d | %5d %6d" $name $ec $ew $rc $rw]
        if {$opt(-before) ne ""} {
            lassign [toolTime $opt(-before) $opt(-runs) -page $f $g] - before
            lassign [toolTime $build $opt(-runs) -page $f $g] - after
            append line [format " | %5d %5d (%.2fx)" $before $after [expr {double($after) / $before}]]
        }
        puts $line
    }
}
exit [expr {$failed > 0}]
