# The tagsift benchmark:
#
#   tclsh bench/run.tcl ?options? BUILD_DIR
#
# For every corpus pair, the realistic series (0.25 to 4 million
# characters built from the corpus pages, one edit every 4096 characters)
# and the chain series (1,000 to 64,000 tokens per text, every other word
# differing), it measures tolist of both texts, getopcodes on the two token
# lists, compare and compare -changesonly, each in fresh processes: the
# median time of several runs, tokens per second (both texts), the peak
# memory of one run, and the ratio of the operation's time to that of
# tolist on both texts in the same process, which does not depend on the
# machine's speed. It then checks the speed targets. It is not part of the
# test suite; timings are wall-clock medians, so run it on a quiet machine.
#
# Options:
#   -reference        also run BUILD_DIR/libtagsift_reference.so (the
#                     reference matcher) where the limits below allow, and
#                     check that it gives the same results
#   -runs N           timed runs per process (5)
#   -procs N          processes per measurement (3): the time reported is
#                     the median of the processes' medians, as times on a
#                     shared machine differ more between processes (memory
#                     placement) than between runs in one
#   -refruns N        timed runs of the reference (3), in one process
#   -budget S         stop timing a measurement after S seconds (20), but
#                     only after one run; -refbudget S for the reference (60)
#   -refmaxmb MB      largest realistic input for the reference (1)
#   -refmaxchain N    largest chain for the reference (32000)
#   -only REGEXP      only the inputs whose names match
#   -corpus DIR       the page pairs (default: ../shared/corpus beside the
#                     project, or $TAGSIFT_CORPUS)
#   -out FILE         also write the report to FILE

set here [file dirname [file normalize [info script]]]
source [file join $here inputs.tcl]

# The head of this file, as the usage message.
proc usage {} {
    set f [open [info script] r]
    set lines {}
    while {[gets $f line] >= 0 && [string match "#*" $line]} {
        regsub {^# ?} $line "" line
        lappend lines $line
    }
    close $f
    puts stderr [join $lines \n]
    exit 2
}

array set opt {
    -reference 0 -runs 5 -procs 3 -refruns 3 -budget 20 -refbudget 60
    -refmaxmb 1 -refmaxchain 32000 -only . -out ""
}
set opt(-corpus) [file normalize [file join $here .. .. shared corpus]]
if {[info exists env(TAGSIFT_CORPUS)]} { set opt(-corpus) $env(TAGSIFT_CORPUS) }
set build ""
for {set k 0} {$k < [llength $argv]} {incr k} {
    set w [lindex $argv $k]
    if {$w eq "-reference"} {
        set opt(-reference) 1
    } elseif {[info exists opt($w)]} {
        set opt($w) [lindex $argv [incr k]]
    } elseif {$build eq "" && ![string match -* $w]} {
        set build $w
    } else {
        usage
    }
}
if {$build eq ""} {
    usage
}
set fastLib [file normalize [file join $build libtagsift.so]]
set refLib [file normalize [file join $build libtagsift_reference.so]]
foreach lib [list $fastLib {*}[expr {$opt(-reference) ? [list $refLib] : {}}]] {
    if {![file exists $lib]} {
        puts stderr "$lib not found: build first (cmake --build $build)"
        exit 2
    }
}

# The inputs: {name input reference?}
set inputs {}
foreach f [lsort [glob -nocomplain -directory $opt(-corpus) *.old.html]] {
    set name [string range [file tail $f] 0 end-9]
    lappend inputs [list $name [list corpus $name] 1]
}
if {[llength $inputs] == 0} {
    puts stderr "no corpus pairs in $opt(-corpus): the realistic series needs them too"
    exit 2
}
foreach mb {0.25 0.5 1 2 4} {
    lappend inputs [list real-${mb}M [list realistic $mb] [expr {$mb <= $opt(-refmaxmb)}]]
}
foreach n {1000 2000 4000 8000 16000 32000 64000} {
    lappend inputs [list chain-$n [list chain $n] [expr {$n <= $opt(-refmaxchain)}]]
}

set ops {tolist getopcodes compare compare-changesonly}

proc measureOnce {lib input op runs budget} {
    global here opt
    set out [exec [info nameofexecutable] [file join $here measure.tcl] \
        $lib $opt(-corpus) $input $op $runs $budget 2>@ stderr]
    return [lindex [split [string trim $out] \n] end]
}

proc middle {xs} {
    lindex [lsort -integer $xs] [expr {[llength $xs] / 2}]
}

# The measurement in procs processes: the first one's dict, with the
# median of the processes' times (and of their tolist times), all their
# runs counted. The processes must agree on the result.
proc measure {lib input op runs budget procs} {
    set first ""
    set medians {}
    set lists {}
    set total 0
    for {set k 0} {$k < $procs} {incr k} {
        set r [measureOnce $lib $input $op $runs $budget]
        if {$first eq ""} {
            set first $r
        } elseif {[dict get $r crc] ne [dict get $first crc]} {
            error "$op on $input gave different results in two processes"
        }
        lappend medians [dict get $r median]
        lappend lists [dict get $r tolist]
        incr total [dict get $r runs]
    }
    dict set first median [middle $medians]
    dict set first tolist [middle $lists]
    dict set first runs $total
    return $first
}

# results(name,op,fast|ref) = the child's dict
set started [clock seconds]
foreach input $inputs {
    lassign $input name input withRef
    if {![regexp -- $opt(-only) $name]} continue
    foreach op $ops {
        puts -nonewline stderr "$name $op ..."
        flush stderr
        set results($name,$op,fast) [measure $fastLib $input $op $opt(-runs) $opt(-budget) $opt(-procs)]
        puts -nonewline stderr " [expr {[dict get $results($name,$op,fast) median] / 1000.0}] ms"
        if {$opt(-reference) && $withRef && $op ne "tolist"} {
            set results($name,$op,ref) [measure $refLib $input $op $opt(-refruns) $opt(-refbudget) 1]
            puts -nonewline stderr ", reference [expr {[dict get $results($name,$op,ref) median] / 1000.0}] ms"
        }
        puts stderr ""
    }
}

# ---- The report.

set report {}
proc say {line} { global report; lappend report $line; puts $line }

proc ms {us} { format %.1f [expr {$us / 1000.0}] }
proc mib {kib} { format %.1f [expr {$kib / 1024.0}] }

set date [clock format [clock seconds] -format "%Y-%m-%d %H:%M"]
say "tagsift benchmark, $date, [exec uname -m], [exec nproc] cores, tclsh [info patchlevel]"
say "times: median over $opt(-procs) processes of each one's median of timed runs (n = runs in all); peak: extra resident memory of one run"
say "x tolist: the operation's median over that of tolist on both texts, in the same process"
say ""
say [format "| %-14s | %9s | %-19s | %9s | %2s | %8s | %8s | %8s | %9s | %2s | %8s | %7s | %4s |" \
    input tokens operation "ms" n "Mtok/s" "peak MiB" "x tolist" "ref ms" n "ref MiB" speedup same]
say "|[string repeat - 16]|[string repeat - 11]|[string repeat - 21]|[string repeat - 11]|----|[string repeat - 10]|[string repeat - 10]|[string repeat - 10]|[string repeat - 11]|----|[string repeat - 10]|[string repeat - 9]|------|"
foreach input $inputs {
    lassign $input name
    foreach op $ops {
        if {![info exists results($name,$op,fast)]} continue
        set r $results($name,$op,fast)
        set t [dict get $r median]
        set rate [format %.2f [expr {[dict get $r tokens] / double(max($t, 1))}]]
        set ratio [format %.2f [expr {$t / double(max([dict get $r tolist], 1))}]]
        set peak [mib [dict get $r peak]]
        if {![dict get $r reset]} { set peak ~$peak }
        set refms ""; set refn ""; set refpeak ""; set speedup ""; set same ""
        if {[info exists results($name,$op,ref)]} {
            set q $results($name,$op,ref)
            set refms [ms [dict get $q median]]
            set refn [dict get $q runs]
            set refpeak [mib [dict get $q peak]]
            set speedup [format %.1f [expr {[dict get $q median] / double(max($t, 1))}]]
            set same [expr {[dict get $q crc] eq [dict get $r crc] ? "yes" : "NO"}]
        }
        say [format "| %-14s | %9d | %-19s | %9s | %2d | %8s | %8s | %8s | %9s | %2s | %8s | %7s | %4s |" \
            $name [dict get $r tokens] $op [ms $t] [dict get $r runs] $rate $peak \
            $ratio $refms $refn $refpeak $speedup $same]
    }
}

# ---- The targets.

say ""
say "Targets:"
set failed 0
proc target {ok text} {
    global failed
    if {$ok eq "info"} {
        say "  info  $text"
    } elseif {$ok eq ""} {
        say "  n/a   $text"
    } elseif {$ok} {
        say "  met   $text"
    } else {
        say "  NOT   $text"
        incr failed
    }
}
proc result {name op which key} {
    global results
    if {![info exists results($name,$op,$which)]} { return "" }
    return [dict get $results($name,$op,$which) $key]
}

foreach {name limit} {aria-step 5 aria-far 8} {
    foreach op {compare compare-changesonly} {
        set t [result $name $op fast median]
        if {$t eq ""} { target "" "$op $name within $limit x tolist"; continue }
        set ratio [expr {$t / double([result $name $op fast tolist])}]
        target [expr {$ratio <= $limit}] [format "%s %s within %d x tolist of both texts: %.2f x" \
            $op $name $limit $ratio]
    }
}
foreach name {aria-step aria-far chain-32000} {
    foreach op {getopcodes compare compare-changesonly} {
        set ref [result $name $op ref median]
        if {$ref eq ""} { target "" "$op $name 20 x faster than the reference (not measured)"; continue }
        set speedup [expr {$ref / double([result $name $op fast median])}]
        target [expr {$speedup >= 20}] [format "%s %s at least 20 x faster than the reference: %.1f x" \
            $op $name $speedup]
    }
}
# The growth of the realistic series. Each step doubles the text's
# characters (up to the cut at a line end; growths are scaled to an exact
# doubling, g ^ (ln 2 / ln(c2/c1))); the tokens do not double exactly, as
# the pages differ in density, so their growth is only shown. One step's
# growth is a ratio of two timings from separate processes, and on a
# shared machine those drift: even tolist, one linear pass, can seem to
# grow by 1.5 or by 2.7 in one doubling. So each step is shown, and the
# target is judged on the whole series, 0.25 to 4 MB: its growth per
# doubling is the fourth root of the growth over the four doublings,
# which n log n puts near 2.1 and n squared at 4.
proc perDoubling {t1 c1 t2 c2} {
    expr {pow($t2 / double($t1), log(2) / log($c2 / double($c1)))}
}
foreach op {getopcodes compare compare-changesonly tolist} {
    set first ""
    set prev ""
    foreach mb {0.25 0.5 1 2 4} {
        set name real-${mb}M
        set t [result $name $op fast median]
        if {$t eq ""} continue
        set now [list $mb $t [result $name $op fast bytes] [result $name $op fast tokens]]
        if {$prev ne ""} {
            lassign $prev pmb pt pchars ptokens
            lassign $now - - chars tokens
            target info [format "%s real-%sM -> real-%sM: time x %.2f per doubling of the input; tokens x %.2f" \
                $op $pmb $mb [perDoubling $pt $pchars $t $chars] \
                [expr {$tokens / double($ptokens)}]]
        }
        if {$first eq ""} { set first $now }
        set prev $now
    }
    if {$first ne "" && $prev ne $first} {
        lassign $first fmb ft fchars
        lassign $prev lmb lt lchars
        set growth [perDoubling $ft $fchars $lt $lchars]
        set text [format "%s real-%sM -> real-%sM: time x %.2f per doubling of the input, over the series" \
            $op $fmb $lmb $growth]
        if {$op eq "tolist"} {
            target info "$text (a linear pass, for comparison)"
        } else {
            target [expr {$growth <= 2.3}] "$text (at most 2.3)"
        }
    }
}
set lists [result aria-step tolist fast peak]
set cmp [result aria-step compare fast peak]
if {$lists ne "" && $cmp ne ""} {
    target [expr {$cmp <= 2 * $lists}] [format "compare aria-step peak memory at most twice the two token lists: %s MiB vs %s MiB (%.2f x)" \
        [mib $cmp] [mib $lists] [expr {$cmp / double($lists)}]]
}
if {$opt(-reference)} {
    set differ {}
    foreach key [array names results *,ref] {
        set fastKey [string map {,ref ,fast} $key]
        if {[dict get $results($key) crc] ne [dict get $results($fastKey) crc]} {
            lappend differ [string range $key 0 end-4]
        }
    }
    target [expr {[llength $differ] == 0}] "the reference gives the same results[expr {[llength $differ] ? ": not for $differ" : ""}]"
}
say ""
say "took [expr {[clock seconds] - $started}] s"

if {$opt(-out) ne ""} {
    set f [open $opt(-out) w]
    puts $f [join $report \n]
    close $f
}
exit [expr {$failed ? 1 : 0}]
