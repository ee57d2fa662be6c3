# Writes the seed inputs of the fuzz targets into seeds/TARGET/. Each input
# is a mode byte followed by the text (tolist) or by two texts or lists
# separated by a 0xFE byte (matcher, compare); see the targets.
#   tclsh fuzz/make_seeds.tcl
set dir [file join [file dirname [file normalize [info script]]] seeds]

# enc: utf-8 for texts, iso8859-1 where each character stands for one byte.
proc seed {target name mode enc args} {
    global dir
    file mkdir [file join $dir $target]
    set f [open [file join $dir $target $name] wb]
    puts -nonewline $f [binary format c $mode]
    puts -nonewline $f [join [lmap a $args {encoding convertto $enc $a}] \xfe]
    close $f
}

set page {<html><head><title>Notes</title></head>
<body><h1 id="top">Notes &amp; more</h1>
<p class="lead">Some <b>bold</b> and <em>leaning</em> words,
  a <a href="https://example.org/x?y=1">link</a> and&nbsp;entities.</p>
<ul><li>one</li><li>two <i>2</i></li></ul>
<ol><li>first</li></ol><!-- a > comment --><br/><img src="a.png" alt='x > y'>
<p>Tabs	and
CRLF
 and &lt;escaped&gt; text &eacute; é 中文</p></body></html>}
set page2 [string map {
    {<b>bold</b>} {<b>strong</b>} two three {<li>one</li>} {}
    {entities.</p>} {entities, and a <a href="#n">new link</a>.</p>}
    first premier
} $page]

seed tolist page 0 utf-8 $page
seed tolist unclosed 0 utf-8 "text <a href='never closed"
seed tolist space 0 utf-8 " \t\n\v\f\r  x \r\n"
seed tolist raw 1 iso8859-1 "a\x00b<p\x00>\xff\xfe\xc3"

seed matcher tokens 0 utf-8 $page $page2
seed matcher alphabet 1 iso8859-1 "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f" \
    "\x00\x02\x01\x03\x05\x04\x06\x08\x07\x09\x0b\x0a\x0c\x0e\x0d\x0f"
seed matcher lines 6 utf-8 "a\nb {\nc\\\n\nd\ne" "a\nc\\\nx\n\ne"
seed matcher popular 3 iso8859-1 [string repeat "\x00\x01\x42\x02\x81" 60] \
    [string repeat "\x01\x00\x02\xc2" 70]
seed matcher same 8 utf-8 "one two three two one"
seed matcher chain 1 iso8859-1 [string repeat "\x00\x01\x02\x01\x03\x01" 20] \
    [string repeat "\x00\x04\x02\x04\x03\x04" 20]

seed compare page 0 utf-8 $page $page2
seed compare words 0 utf-8 "<p>one two three</p>" "<p>one four three</p>"
seed compare structure 0 utf-8 "<ul><li>a</li><li>b</li></ul>" "<ol><li>a</li></ol><p>b"
seed compare links 0 utf-8 "see <a href='x'>here</a> now" "see <a href='y'>there</a>, now"
seed compare spaces 0 utf-8 "a  b\n\nc" "a b\n c d"
seed compare unclosed 0 utf-8 "<p>x <a href" "<p>y <a"
seed compare raw 1 iso8859-1 "<p>\xff a\x01b" "<p>\xff a\x01c <b>"
seed compare markers 0 utf-8 "<del>x</del> y" "<ins>x</ins> y"
