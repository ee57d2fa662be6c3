# Writes tagsift-hashes.tcl for tagsift-frame.tcl: the sources that admit
# the page's own scripts in its Content-Security-Policy, worked out once
# when tagsift-diff is built rather than on every run.
#
#   tclsh make-hashes.tcl OUT FILE ...

source -encoding utf-8 [file join [file dirname [info script]] tagsift-frame.tcl]
set out [lindex $argv 0]
set known {}
foreach file [lrange $argv 1 end] {
    set text [::tagsiftdiff::pageFile [file dirname $file] [file tail $file]]
    set bytes [encoding convertto utf-8 $text]
    dict set known "[string length $bytes] [zlib crc32 $bytes]" [::tagsiftdiff::hashSource $text]
}
set ch [open $out w]
fconfigure $ch -encoding utf-8 -translation lf
puts $ch "# Made by make-hashes.tcl when tagsift-diff was built."
puts $ch [list variable knownHashes $known]
close $ch
