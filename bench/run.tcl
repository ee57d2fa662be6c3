# The tagsift benchmark:
#
#   tclsh bench/run.tcl ?options? BUILD_DIR
#
# It measures tolist of both texts, getopcodes on the two token lists,
# compare and compare -changesonly, each in fresh processes: the median
# time of several runs, tokens per second (both texts), the peak memory
# of one run (also per byte of the two texts), and the ratio of the
# operation's time to that of tolist on both texts in the same process,
# which does not depend on the machine's speed. It then checks the
# targets. It is not part of the test suite; timings are wall-clock
# medians, so run it on a quiet machine (or use the callgrind group).
#
# Groups (-groups, a comma-separated list; default
# corpus,realistic,chains,families,reuse; "all" is every group but big):
#   corpus     every page pair of the corpus; compare both with the index
#              reused (every run after the first finds the index of its
#              second text made) and cold (compare-cold: each run has a
#              second text of its own)
#   realistic  0.25 to 4 million characters built from the corpus pages,
#              one edit every 4096 characters
#   chains     1,000 to 64,000 tokens per text, every other word differing
#   families   series of 16,000 to 256,000 tokens per text that attack
#              the longest-seed search (getopcodes and compare only):
#              vocabulary chains of 60 and 1000 words, one token repeated
#              against the same token once every 100 tokens, ties of
#              three-word phrases, a list whose items share most words, a
#              chain twice over, a chain of randomly drawn words; and the
#              division, whose deeper levels would redo what an earlier
#              level found and cut off: stale pairs and triples (walks on
#              a graph whose steps lie in a passage the first block cuts
#              off), staircases of nested suffixes with copies in either
#              text and of prefixes, phrases laid out as a Fibonacci word;
#              and dense two-byte tokens (the memory case). Judged from
#              64,000 to 256,000 tokens: at most 2.3 x per doubling, at
#              most 10 x tolist at 256,000; dense at most 30 bytes of
#              peak memory per byte of one text, and getopcodes at most
#              24 bytes of working memory per element of both lists
#   reuse      a second compare with the same new text and another old
#              text, against the same compare without the index made
#              (in one process)
#   stop       how soon each subcommand stops at a time limit 300, 1000
#              and 2500 ms (-deadlines) after it starts, on realistic
#              texts of 35 million characters a side (-stopmb) and their
#              token lists; two runs each, the first cold
#   callgrind  instructions inside the command (callgrind, collecting
#              only inside -cgfunc) of compare on aria-step and
#              cppguide-far and of the reuse calls, for this build and,
#              with -baseline, another one side by side, with an md5
#              check that their outputs are the same; and compare's peak
#              memory on aria-step for each
#   cgfamilies instructions inside tolist, getopcodes and compare for
#              every family at 64,000, 128,000 and 256,000 tokens per
#              text (callgrind; about an hour), judged as the families
#   big        (opt-in) tolist and compare at 10 and 100 MB per text, of
#              real pages and of white space (-bigmb to choose the sizes):
#              the memory per input byte; needs up to tens of GB
#
# Options:
#   -groups LIST      the groups to run (see above)
#   -baseline DIR     another build (the version before a change) for the
#                     callgrind group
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
#   -callbudget S     a call of more than S seconds (20) is reported "over
#                     budget" and the larger inputs of its series are
#                     skipped for that operation; a process that runs
#                     S + 120 seconds is ended and counts as over budget
#   -refmaxmb MB      largest realistic input for the reference (1)
#   -refmaxchain N    largest chain for the reference (32000)
#   -bigmb LIST       sizes of the big group in MB per text ("10 100")
#   -stopmb MB        size per text of the stop group (35)
#   -deadlines LIST   the stop group's time limits in ms ("300 1000 2500")
#   -cgfunc PATTERN   the function inside which callgrind counts
#                     (*TagsiftObjCmd*: the command)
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
    -refmaxmb 1 -refmaxchain 32000 -only . -out "" -callbudget 20
    -groups corpus,realistic,chains,families,reuse -baseline ""
    -bigmb {10 100} -cgfunc *TagsiftObjCmd*
    -stopmb 35 -deadlines {300 1000 2500}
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
set known {corpus realistic chains families reuse stop callgrind cgfamilies big}
if {$opt(-groups) eq "all"} { set opt(-groups) [lrange $known 0 end-1] }
set groups [split $opt(-groups) ,]
foreach g $groups {
    if {$g ni $known} {
        puts stderr "unknown group \"$g\": one of [join $known {, }]"
        exit 2
    }
}
proc group {g} { global groups; expr {$g in $groups} }

set fastLib [file normalize [file join $build libtagsift.so]]
set refLib [file normalize [file join $build libtagsift_reference.so]]
set libs [list $fastLib]
if {$opt(-reference)} { lappend libs $refLib }
set builds [list this $fastLib]
if {$opt(-baseline) ne ""} {
    set baseLib [file normalize [file join $opt(-baseline) libtagsift.so]]
    lappend libs $baseLib
    lappend builds baseline $baseLib
}
foreach lib $libs {
    if {![file exists $lib]} {
        puts stderr "$lib not found: build first (cmake --build [file dirname $lib])"
        exit 2
    }
}

# The inputs: {name input reference? operations series}. The inputs of a
# series come in ascending size: once a call is over budget, the larger
# inputs of its series are skipped for that operation.
set ops {tolist getopcodes compare compare-cold compare-changesonly}
set pairs {}
foreach f [lsort [glob -nocomplain -directory $opt(-corpus) *.old.html]] {
    lappend pairs [string range [file tail $f] 0 end-9]
}
if {[llength $pairs] == 0} {
    puts stderr "no corpus pairs in $opt(-corpus): every group needs them"
    exit 2
}
set inputs {}
if {[group corpus]} {
    foreach name $pairs {
        lappend inputs [list $name [list corpus $name] 1 $ops ""]
    }
}
set realSizes {0.25 0.5 1 2 4}
if {[group realistic]} {
    foreach mb $realSizes {
        lappend inputs [list real-${mb}M [list realistic $mb] \
            [expr {$mb <= $opt(-refmaxmb)}] $ops real]
    }
}
if {[group chains]} {
    foreach n {1000 2000 4000 8000 16000 32000 64000} {
        lappend inputs [list chain-$n [list chain $n] \
            [expr {$n <= $opt(-refmaxchain)}] $ops chain]
    }
}
# Series name -> its input without the size. The first seven attack the
# longest-seed search of one window; the next six the division, whose
# deeper levels would redo what an earlier level found and cut off; dense
# is the memory case (two-byte tokens, all indexed).
set families {
    vocab60 {vocab 60}
    vocab1000 {vocab 1000}
    sparse {sparse 100}
    ties {ties}
    list {list}
    chain2x {chain2 60}
    shuffled {shuffled 60}
    stale {stale}
    stale3 {stale}
    staircase {staircase}
    stairprefix {staircase}
    stairb {staircase}
    fibonacci {fibonacci}
    dense {dense}
}
# Arguments after the size.
set familyArgs {stale3 {200 3} stairprefix {prefixes a} stairb {suffixes b}}
set familySizes {16000 32000 64000 128000 256000}
set familyOps {getopcodes compare}
if {[group families]} {
    foreach {series input} $families {
        foreach n $familySizes {
            set more [expr {[dict exists $familyArgs $series]
                ? [dict get $familyArgs $series] : {}}]
            lappend inputs [list $series-[expr {$n / 1000}]k \
                [concat [linsert $input 1 $n] $more] 0 $familyOps $series]
        }
    }
}
if {[group big]} {
    foreach kind {real space} {
        foreach mb $opt(-bigmb) {
            set input [list [expr {$kind eq "real" ? "realistic" : "space"}] $mb]
            lappend inputs [list big-$kind-${mb}M $input 0 {tolist compare} big-$kind]
        }
    }
}

foreach input $inputs {
    if {[regexp -- $opt(-only) [lindex $input 0]]} {
        set planned([lindex $input 0]) 1
    }
}

# ---- Measuring.

# One process. One that runs too long is ended and counts as over budget:
# its dict then says killed.
proc measureOnce {lib input op runs budget} {
    global here opt
    set limit [expr {int($opt(-callbudget)) + 120}]
    if {[catch {
        exec timeout -s KILL $limit [info nameofexecutable] \
            [file join $here measure.tcl] $lib $opt(-corpus) $input $op \
            $runs $budget $opt(-callbudget) 2>@ stderr
    } out info]} {
        if {[lindex [dict get $info -errorcode] 0] eq "CHILDKILLED"} {
            return [dict create over 1 killed 1 median [expr {$limit * 1000000}] \
                first 0 tolist 0 runs 0 crc "" peak 0 reset 0 tokens 0 \
                bytes 0 utf8 0]
        }
        return -options $info $out
    }
    return [lindex [split [string trim $out] \n] end]
}

proc middle {xs} {
    lindex [lsort -integer $xs] [expr {[llength $xs] / 2}]
}

# The measurement in procs processes: the first one's dict, with the
# median of the processes' times (and of their tolist times), all their
# runs counted. The processes must agree on the result. A call over
# budget ends the measurement.
proc measure {lib input op runs budget procs} {
    set first ""
    set medians {}
    set lists {}
    set total 0
    for {set k 0} {$k < $procs} {incr k} {
        set r [measureOnce $lib $input $op $runs $budget]
        if {[dict get $r over]} {
            return $r
        }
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
    lassign $input name input withRef inputOps series
    if {![regexp -- $opt(-only) $name]} continue
    foreach op $inputOps {
        if {$series ne "" && [info exists overAt($series,$op)]} {
            set skipped($name,$op) $overAt($series,$op)
            continue
        }
        puts -nonewline stderr "$name $op ..."
        flush stderr
        set r [measure $fastLib $input $op $opt(-runs) $opt(-budget) $opt(-procs)]
        set results($name,$op,fast) $r
        if {[dict get $r over]} {
            puts -nonewline stderr " over budget"
            if {$series ne ""} { set overAt($series,$op) $name }
        } else {
            puts -nonewline stderr " [expr {[dict get $r median] / 1000.0}] ms"
        }
        if {$opt(-reference) && $withRef && $op ne "tolist"} {
            set results($name,$op,ref) [measure $refLib $input $op $opt(-refruns) $opt(-refbudget) 1]
            puts -nonewline stderr ", reference [expr {[dict get $results($name,$op,ref) median] / 1000.0}] ms"
        }
        puts stderr ""
    }
}

proc runCalls {lib args} {
    global here opt
    exec [info nameofexecutable] [file join $here calls.tcl] $lib \
        $opt(-corpus) {*}$args 2>@ stderr
}

# A new text and two old texts for it: the old texts of two corpus pairs
# with the same new text, and two old revisions of a page against one
# new revision.
set reusePairs {
    cppguide {cppguide-step.new cppguide-step.old cppguide-far.old}
    aria {aria-step.new aria-step.old aria-far.old}
}
if {[group reuse]} {
    foreach {label files} $reusePairs {
        puts stderr "reuse $label ..."
        set reuse($label) [runCalls $fastLib reuse {*}$files $opt(-runs)]
    }
}

# Instructions inside the command, one count per call, from a run of
# calls.tcl under callgrind (each call dumped on its own).
# callgrind matches --dump-after by the whole name of a function, while
# --toggle-collect takes a pattern: the whole name is read off the
# library's symbols.
proc fullName {lib pattern} {
    foreach line [split [exec nm -C $lib] \n] {
        if {[regexp {^\S*\s+[tT]\s+(.*)$} $line -> name]
                && [string match $pattern $name]} {
            return $name
        }
    }
    error "no function $pattern in $lib"
}
proc callgrind {lib args} {
    global here opt
    set dir [file join [pwd] [format cg-%d-%d [pid] [clock microseconds]]]
    file mkdir $dir
    try {
        exec valgrind --tool=callgrind --toggle-collect=$opt(-cgfunc) \
            --dump-after=[fullName $lib $opt(-cgfunc)] \
            --callgrind-out-file=[file join $dir cg] \
            [info nameofexecutable] [file join $here calls.tcl] $lib \
            $opt(-corpus) {*}$args 2>@1
        set counts {}
        foreach f [lsort -dictionary [glob -nocomplain -directory $dir cg.*]] {
            set in [open $f r]
            set text [read $in]
            close $in
            if {[regexp -line {^(?:summary|totals): (\d+)} $text -> ir]} {
                lappend counts $ir
            }
        }
        return $counts
    } finally {
        file delete -force $dir
    }
}
if {[group stop]} {
    puts stderr "stop at $opt(-deadlines) ms, $opt(-stopmb) MB a side ..."
    set stops [runCalls $fastLib stop $opt(-stopmb) $opt(-deadlines) 2]
}

# Instructions inside each operation's worker for the families.
proc cgCount {lib op input} {
    global here opt
    set worker [dict get {tolist ToList* getopcodes GetOpcodes* compare HtmlCompare*} $op]
    set file [file join [pwd] [format cg-%d-%d.out [pid] [clock microseconds]]]
    try {
        exec valgrind --tool=callgrind --toggle-collect=$worker \
            --callgrind-out-file=$file [info nameofexecutable] \
            [file join $here calls.tcl] $lib $opt(-corpus) op $op {*}$input 2>@1
        set in [open $file r]
        set text [read $in]
        close $in
        regexp -line {^(?:summary|totals): (\d+)} $text -> ir
        return $ir
    } finally {
        file delete -force $file
    }
}
set cgFamilySizes {64000 128000 256000}
if {[group cgfamilies]} {
    foreach {series input} $families {
        if {![regexp -- $opt(-only) $series]} continue
        foreach n $cgFamilySizes {
            set more [expr {[dict exists $familyArgs $series]
                ? [dict get $familyArgs $series] : {}}]
            foreach op [linsert $familyOps 0 tolist] {
                puts -nonewline stderr "callgrind $series-[expr {$n / 1000}]k $op ..."
                flush stderr
                set cgfam($series,$n,$op) [cgCount $fastLib $op [concat [linsert $input 1 $n] $more]]
                puts stderr " $cgfam($series,$n,$op)"
            }
        }
    }
}
set cgInputs {aria-step cppguide-far}
if {[group callgrind]} {
    foreach {label lib} $builds {
        foreach name $cgInputs {
            puts stderr "callgrind $label compare $name ..."
            set out [file join [pwd] [format out-%d-%s-%s.html [pid] $label $name]]
            set cg($label,$name) [lindex [callgrind $lib compare $name $out] 0]
            set cgmd5($label,$name) [lindex [exec md5sum $out] 0]
            file delete $out
        }
        foreach {pair files} $reusePairs {
            puts stderr "callgrind $label reuse $pair ..."
            set cgreuse($label,$pair) [callgrind $lib reuse {*}$files 1]
        }
        puts stderr "peak memory $label compare aria-step ..."
        set cgpeak($label) [measure $lib {corpus aria-step} compare 1 1 1]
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
say "x tolist: the operation's median over that of tolist on both texts, in the same process; B/byte: peak over the UTF-8 bytes of both texts"
say "over budget: one call took more than $opt(-callbudget) s (\">\" before the time); skipped: a smaller input of the series was over budget"
say ""
set rowFormat "| %-16s | %9s | %-19s | %10s | %2s | %8s | %8s | %6s | %8s | %9s | %2s | %8s | %7s | %4s |"
if {[array size results] || [array size skipped]} {
    say [format $rowFormat input tokens operation "ms" n "Mtok/s" "peak MiB" B/byte \
        "x tolist" "ref ms" n "ref MiB" speedup same]
    say [format $rowFormat {*}[lmap w {16 9 19 10 2 8 8 6 8 9 2 8 7 4} {string repeat - $w}]]
}
foreach input $inputs {
    lassign $input name - - inputOps
    foreach op $inputOps {
        if {[info exists skipped($name,$op)]} {
            say [format $rowFormat $name "" $op skipped "" "" "" "" "" "" "" "" "" ""]
            continue
        }
        if {![info exists results($name,$op,fast)]} continue
        set r $results($name,$op,fast)
        if {[dict exists $r killed]} {
            say [format $rowFormat $name "" $op ">[ms [dict get $r median]]" 0 "" "" "" "" "" "" "" "" ""]
            continue
        }
        set t [dict get $r median]
        set rate [format %.2f [expr {[dict get $r tokens] / double(max($t, 1))}]]
        set ratio [format %.2f [expr {$t / double(max([dict get $r tolist], 1))}]]
        set peak [mib [dict get $r peak]]
        set perByte [format %.1f [expr {[dict get $r peak] * 1024.0 / max([dict get $r utf8], 1)}]]
        if {![dict get $r reset]} { set peak ~$peak }
        set time [ms $t]
        if {[dict get $r over]} { set time ">$time" }
        set refms ""; set refn ""; set refpeak ""; set speedup ""; set same ""
        if {[info exists results($name,$op,ref)]} {
            set q $results($name,$op,ref)
            set refms [ms [dict get $q median]]
            set refn [dict get $q runs]
            set refpeak [mib [dict get $q peak]]
            set speedup [format %.1f [expr {[dict get $q median] / double(max($t, 1))}]]
            set same [expr {[dict get $q crc] eq [dict get $r crc] ? "yes" : "NO"}]
        }
        say [format $rowFormat $name [dict get $r tokens] $op $time \
            [dict get $r runs] $rate $peak $perByte $ratio $refms $refn \
            $refpeak $speedup $same]
    }
}

if {[array size reuse]} {
    say ""
    say "A second compare with the same new text (index made) against the same compare without the index, median of $opt(-runs) in one process:"
    foreach {label files} $reusePairs {
        if {![info exists reuse($label)]} continue
        lassign $files new a b
        set d $reuse($label)
        say [format "  %-8s new %s: first (old %s) %s ms; second (old %s) %s ms; the same without the index %s ms" \
            $label $new $a [ms [dict get $d first]] $b [ms [dict get $d second]] \
            [ms [dict get $d cold]]]
    }
}

if {[info exists stops]} {
    say ""
    say "Stops at a time limit, $opt(-stopmb) million characters a side: when the call ended, ms after it started (cold, then warm):"
    dict for {key runs} $stops {
        lassign $key op deadline
        say [format "  %-22s limit at %5d ms: %s" $op $deadline [join [lmap r $runs {
            lassign $r ms code msg
            expr {$code == 1 ? "$ms ms" : "$ms ms (not stopped: code $code)"}
        }] ", "]]
    }
}

if {[array size cg]} {
    say ""
    say "Instructions inside the command (callgrind, collecting only in $opt(-cgfunc)):"
    foreach {label lib} $builds {
        say "  $label: $lib"
    }
    say [format "  | %-36s | %14s | %14s | %8s | %-9s |" call this baseline change "same md5"]
    say [format "  | %-36s | %14s | %14s | %8s | %-9s |" [string repeat - 36] [string repeat - 14] [string repeat - 14] [string repeat - 8] [string repeat - 9]]
    proc cgRow {call this base same} {
        set change ""
        if {$this ne "" && $base ne ""} {
            set change [format %+.1f%% [expr {100.0 * ($this - $base) / $base}]]
        }
        say [format "  | %-36s | %14s | %14s | %8s | %-9s |" $call $this $base $change $same]
    }
    foreach name $cgInputs {
        set base [expr {[info exists cg(baseline,$name)] ? $cg(baseline,$name) : ""}]
        set same [expr {$base eq "" ? "" : ($cgmd5(this,$name) eq $cgmd5(baseline,$name) ? "yes" : "NO")}]
        cgRow "compare $name" $cg(this,$name) $base $same
    }
    set callNames {reset "compare OLD_A NEW (first)" reset \
        "compare OLD_B NEW (second)" reset "compare OLD_B NEW (no index)"}
    foreach {pair files} $reusePairs {
        lassign $files new a b
        set this $cgreuse(this,$pair)
        set base [expr {[info exists cgreuse(baseline,$pair)] ? $cgreuse(baseline,$pair) : ""}]
        # Five calls: reset, first, second, reset, no index.
        foreach k {1 2 4} label [list "$a (first)" "$b (second)" "$b (no index)"] {
            cgRow "  $label" [lindex $this $k] [lindex $base $k] ""
        }
    }
    foreach {label lib} $builds {
        set r $cgpeak($label)
        say [format "  peak memory of compare on aria-step, %s: %s MiB" $label [mib [dict get $r peak]]]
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
    set r $results($name,$op,$which)
    if {[dict exists $r killed] || [dict get $r over]} { return "" }
    return [dict get $r $key]
}
proc ratio {name op} {
    set t [result $name $op fast median]
    if {$t eq ""} { return "" }
    expr {$t / double(max([result $name $op fast tolist], 1))}
}

# compare against tolist of both texts.
set cmpLimits {}
foreach name $pairs { dict set cmpLimits $name 1.5 }
dict set cmpLimits aria-step 1.0
dict set cmpLimits aria-far 1.0
dict set cmpLimits real-4M 1.0
dict for {name limit} $cmpLimits {
    if {![info exists planned($name)]} continue
    set x [ratio $name compare]
    if {$x eq ""} { target "" "compare $name within $limit x tolist (not measured)"; continue }
    target [expr {$x <= $limit}] [format "compare %s within %.1f x tolist of both texts: %.2f x" \
        $name $limit $x]
}
# compare with a second text of its own for every run (no index reused).
foreach name $pairs {
    if {![info exists planned($name)]} continue
    set x [ratio $name compare-cold]
    if {$x eq ""} continue
    set warm [ratio $name compare]
    target [expr {$x <= 0.8}] [format "compare-cold %s within 0.8 x tolist of both texts: %.2f x (warm, the index reused: %s x)" \
        $name $x [expr {$warm eq "" ? "-" : [format %.2f $warm]}]]
}
foreach {name limit} {aria-step 5 aria-far 8} {
    set x [ratio $name compare-changesonly]
    if {$x eq ""} continue
    target [expr {$x <= $limit}] [format "compare-changesonly %s within %d x tolist of both texts: %.2f x" \
        $name $limit $x]
}
# Peak memory that compare adds, against the bytes of its two texts.
foreach name {aria-step real-4M} {
    if {![info exists planned($name)]} continue
    set peak [result $name compare fast peak]
    if {$peak eq ""} { target "" "compare $name peak memory at most 20 x its texts (not measured)"; continue }
    set bytes [result $name compare fast utf8]
    set x [expr {$peak * 1024.0 / $bytes}]
    target [expr {$x <= 20}] [format "compare %s peak memory at most 20 x its two texts (%.1f MB): %s MiB, %.1f x" \
        $name [expr {$bytes / 1e6}] [mib $peak] $x]
}
if {$opt(-reference)} {
    foreach name {aria-step aria-far chain-32000} {
        foreach op {getopcodes compare compare-changesonly} {
            set ref [result $name $op ref median]
            if {$ref eq ""} { target "" "$op $name 20 x faster than the reference (not measured)"; continue }
            set speedup [expr {$ref / double([result $name $op fast median])}]
            target [expr {$speedup >= 20}] [format "%s %s at least 20 x faster than the reference: %.1f x" \
                $op $name $speedup]
        }
    }
}

# Growth per doubling of the input, g ^ (ln 2 / ln(s2/s1)) for a growth g
# from size s1 to s2. One step's growth is a ratio of two timings from
# separate processes, and on a shared machine those drift: even tolist, a
# linear pass, can seem to grow by 1.5 or by 2.7 in one doubling. So each
# step is shown, and the target is judged on the whole stretch.
proc perDoubling {t1 c1 t2 c2} {
    expr {pow($t2 / double($t1), log(2) / log($c2 / double($c1)))}
}
# The realistic series, 0.25 to 4 MB (characters double; tokens nearly).
foreach op {getopcodes compare compare-changesonly tolist} {
    set first ""
    set prev ""
    foreach mb $realSizes {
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
# The families: growth per doubling from 64,000 to 256,000 tokens per text
# (at most 2.3), and at 256,000 no call above 10 x tolist; for dense, the
# peak memory of compare per byte of one text (at most 30).
foreach {series input} $families {
    foreach op $familyOps {
        set steps {}
        set prev ""
        foreach n $familySizes {
            set name $series-[expr {$n / 1000}]k
            set t [result $name $op fast median]
            if {$t eq ""} break
            if {$prev ne ""} {
                lappend steps [format %.2f [perDoubling [lindex $prev 1] [lindex $prev 0] $t $n]]
            }
            set prev [list $n $t]
        }
        set over ""
        foreach n $familySizes {
            set name $series-[expr {$n / 1000}]k
            if {[info exists results($name,$op,fast)] && [dict get $results($name,$op,fast) over]} {
                set over $name
                break
            }
        }
        set t64 [result $series-64k $op fast median]
        set t256 [result $series-256k $op fast median]
        set stepsText [expr {[llength $steps] ? " (each doubling from 16k: [join $steps {, }])" : ""}]
        if {$t64 ne "" && $t256 ne ""} {
            set g [perDoubling $t64 64000 $t256 256000]
            target [expr {$g <= 2.3}] [format "%s %s: time x %.2f per doubling from 64k to 256k tokens (at most 2.3)%s" \
                $op $series $g $stepsText]
            set x [ratio $series-256k $op]
            target [expr {$x <= 10}] [format "%s %s-256k within 10 x tolist: %.1f x" $op $series $x]
        } elseif {$over ne ""} {
            target 0 "$op $series: over budget ($opt(-callbudget) s a call) at $over$stepsText"
        } elseif {[info exists results($series-64k,$op,fast)]} {
            target "" "$op $series: not measured up to 256k$stepsText"
        }
    }
}
foreach n $familySizes {
    set name dense-[expr {$n / 1000}]k
    set peak [result $name compare fast peak]
    if {$peak eq ""} continue
    set x [expr {$peak * 1024.0 * 2 / [result $name compare fast utf8]}]
    target [expr {$x <= 30}] [format "compare %s peak memory: %s MiB, %.1f bytes per byte of one text (at most 30)" \
        $name [mib $peak] $x]
}
# Peak memory of compare on real pages per byte of one text (at most
# 16), and working memory of getopcodes per element of both lists, its
# result included (at most 24; the token lists are made before it).
foreach mb $realSizes {
    set name real-${mb}M
    set peak [result $name compare fast peak]
    if {$peak eq "" || $mb < 1} continue
    set x [expr {$peak * 1024.0 * 2 / [result $name compare fast utf8]}]
    target [expr {$x <= 16}] [format "compare %s peak memory: %s MiB, %.1f bytes per byte of one text (at most 16)" \
        $name [mib $peak] $x]
}
foreach input $inputs {
    set name [lindex $input 0]
    set peak [result $name getopcodes fast peak]
    if {$peak eq "" || ![string match {real-[124]M} $name]
            && ![string match dense-* $name] && ![string match aria-* $name]} continue
    set x [expr {$peak * 1024.0 / max([result $name getopcodes fast tokens], 1)}]
    target [expr {$x <= 24}] [format "getopcodes %s working memory: %s MiB, %.1f bytes per element of both lists (at most 24)" \
        $name [mib $peak] $x]
}
# The families in instructions (callgrind group).
foreach {series input} $families {
    foreach op $familyOps {
        set counts {}
        foreach n $cgFamilySizes {
            if {![info exists cgfam($series,$n,$op)]} break
            lappend counts $cgfam($series,$n,$op)
        }
        if {[llength $counts] != [llength $cgFamilySizes]} continue
        set first [lindex $cgFamilySizes 0]
        set last [lindex $cgFamilySizes end]
        set g [perDoubling [lindex $counts 0] $first [lindex $counts end] $last]
        target [expr {$g <= 2.3}] [format "%s %s: instructions x %.2f per doubling from %dk to %dk tokens (at most 2.3): %s" \
            $op $series $g [expr {$first / 1000}] [expr {$last / 1000}] [join $counts {, }]]
        set x [expr {[lindex $counts end] / double($cgfam($series,$last,tolist))}]
        target [expr {$x <= 10}] [format "%s %s-%dk within 10 x tolist in instructions: %.1f x" \
            $op $series [expr {$last / 1000}] $x]
    }
}
# Memory per input byte.
foreach kind {real space} {
    foreach mb $opt(-bigmb) {
        set name big-$kind-${mb}M
        foreach op {tolist compare} {
            set peak [result $name $op fast peak]
            if {$peak eq ""} {
                if {[info exists results($name,$op,fast)]} {
                    target 0 "$op $name: over budget"
                }
                continue
            }
            # Per byte of one text (both have about the same size).
            set x [expr {$peak * 1024.0 * 2 / [result $name $op fast utf8]}]
            set text [format "%s %s peak memory: %s MiB, %.1f bytes per byte of one text" \
                $op $name [mib $peak] $x]
            if {$op eq "compare"} {
                set most [expr {$kind eq "real" ? 16 : 30}]
                target [expr {$x <= $most}] "$text (at most $most)"
            } else {
                target info $text
            }
        }
    }
}
# Reuse of the index: judged on instructions where callgrind ran (times
# of single calls drift), else on times.
foreach {label files} $reusePairs {
    if {[info exists cgreuse(this,$label)]} {
        lassign $cgreuse(this,$label) - - second - cold
        set how instructions
    } elseif {[info exists reuse($label)]} {
        set second [dict get $reuse($label) second]
        set cold [dict get $reuse($label) cold]
        set how time
    } else {
        continue
    }
    set x [expr {$second / double(max($cold, 1))}]
    target [expr {$x <= 0.9}] [format "a second compare with the same new text (%s) costs less than without the index: %.2f x in %s (at most 0.9)" \
        [lindex $files 0] $x $how]
}
# A stop lands within 100 ms of the deadline.
if {[info exists stops]} {
    set late {}
    dict for {key runs} $stops {
        lassign $key op deadline
        foreach r $runs {
            lassign $r ms code
            if {$code != 1 || $ms > $deadline + 100} {
                lappend late "$op at $deadline ms: $ms ms"
            }
        }
    }
    target [expr {[llength $late] == 0}] "every call stopped within 100 ms of its time limit[expr {[llength $late] ? ": not [join $late {; }]" : ""}]"
}
# The callgrind group against the baseline.
if {[array size cg] && $opt(-baseline) ne ""} {
    foreach name $cgInputs {
        set x [expr {$cg(this,$name) / double($cg(baseline,$name))}]
        target [expr {$x <= 0.7}] [format "compare %s at least 30%% fewer instructions than the baseline: %.1f%% fewer" \
            $name [expr {100 * (1 - $x)}]]
        target [expr {$cgmd5(this,$name) eq $cgmd5(baseline,$name)}] "compare $name output identical to the baseline's (md5)"
    }
    set p [dict get $cgpeak(this) peak]
    set q [dict get $cgpeak(baseline) peak]
    target [expr {$p < $q}] "compare aria-step peak memory below the baseline's: $p KiB vs $q KiB"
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
