/*
 * compare.cpp --
 *
 *	The marked-up comparison: tells structural tags and white space apart
 *	and renders the opcodes of the tokens of two texts as the second text
 *	with <del> and <ins> markup.
 */

#include "compare.h"
#include "tolist.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

/*
 * Tags that markup must never enclose: whole tokens, and the two tags that
 * count with attributes when a space follows the tag name. Tokens are taken
 * by their length, as the tokenizer takes texts, so that a NUL byte inside
 * one changes nothing.
 */
static const char *const structuralTags[] = {
    "<p>", "<ul>", "<li>", "<ol>", "<a>", "</a>", "</ul>", "</ol>",
    "<b>", "</b>", "<em>", "</em>"
};

int
IsTag(
    const char *s,
    int len)
{
    if (len < 3 || s[0] != '<' || s[len - 1] != '>') {
	return 0;
    }
    for (const char *tag : structuralTags) {
	if (strlen(tag) == (size_t) len && memcmp(s, tag, (size_t) len) == 0) {
	    return 1;
	}
    }
    return memcmp(s, "<p ", 3) == 0 || memcmp(s, "<a ", 3) == 0;
}

int
EmptyTrimmed(
    const char *s,
    int len)
{
    for (int k = 0; k < len; k++) {
	if (!IsSpaceByte((unsigned char) s[k])) {
	    return 0;
	}
    }
    return 1;
}

static void
PutText(
    Output *out,
    const char *text)
{
    out->Put(text, strlen(text));
}

/*
 * Puts tokens[start..end] (inclusive) to out, wrapped in starttag/endtag.
 * A structural tag closes an open wrapper and stands bare; white space
 * alone never opens one. An empty range puts nothing. Callers pass ranges
 * of opcodes made for these very tokens. False when the host said stop
 * (a null interrupt never stops).
 */
bool
TaggedOutput(
    Output *out,
    const Sequence &tokens,
    int start, int end,		/* Inclusive range of tokens. */
    const char *starttag,
    const char *endtag,
    Interrupt *interrupt)
{
    int intag = 0;

    for (int k = start, ask = start + 4096; k <= end; k++) {
	if (k == ask) {
	    if (Interrupted(interrupt, 4096)) {
		return false;
	    }
	    ask += 4096;
	}
	Span token = tokens[k];
	const char *s = token.bytes;
	int len = token.length;
	if (IsTag(s, len)) {
	    if (intag) {
		PutText(out, endtag);
		intag = 0;
	    }
	} else if (!intag && !EmptyTrimmed(s, len)) {
	    PutText(out, starttag);
	    intag = 1;
	}
	out->Put(s, (size_t) len);
    }
    if (intag) {
	PutText(out, endtag);
    }
    return true;
}

/*
 * Puts the rendering of the opcodes of the tokens a and b to out: the
 * unchanged stretches copied from the second text (or " ... "), the rest
 * wrapped. False when the host said stop.
 */
static bool
Render(
    Output *out,
    const Sequence &a,
    const Sequence &b,
    const std::vector<Opcode> &opcodes,
    int changesOnly,
    Interrupt *interrupt)
{
    for (const Opcode &op : opcodes) {
	bool whole = true;
	switch (op.tag) {
	case Opcode::REPLACE:
	    whole = TaggedOutput(out, a, op.i1, op.i2 - 1, "<del>", "</del>",
		    interrupt)
		&& TaggedOutput(out, b, op.j1, op.j2 - 1, "<ins>", "</ins>",
		    interrupt);
	    break;
	case Opcode::DELETE:
	    whole = TaggedOutput(out, a, op.i1, op.i2 - 1, "<del>", "</del>",
		    interrupt);
	    break;
	case Opcode::INSERT:
	    whole = TaggedOutput(out, b, op.j1, op.j2 - 1, "<ins>", "</ins>",
		    interrupt);
	    break;
	case Opcode::EQUAL:
	    if (changesOnly) {
		out->Put(" ... ", 5);
	    } else {
		/* The tokens of a stretch stand side by side in the text. */
		out->Put(b.TextAt(op.j1),
			(size_t) b.TextLength(op.j1, op.j2 - 1));
	    }
	    break;
	}
	if (!whole || Interrupted(interrupt,
		1 + (op.i2 - op.i1) + (op.j2 - op.j1))) {
	    return false;
	}
    }
    return true;
}

/*
 * The opcodes of the tokens a and b, against index, which describes b.
 * False when the host said stop.
 */
static bool
CompareTokens(
    const ElementIndex &index,
    const Sequence &as,
    const Sequence &bs,
    Interrupt *interrupt,
    MatchScratch *scratch,
    std::vector<Opcode> *opcodes)
{
    int lena = as.Length(), lenb = bs.Length();
    std::vector<MatchBlock> blocks;
    if (!MatchingBlocks(index, as, bs, {0, lena, 0, lenb}, interrupt,
	    &blocks, scratch)) {
	return false;
    }
    blocks.push_back({lena, lenb, 0});
    OpcodeList(blocks, opcodes);
    return true;
}

/*
 * A new string value of exactly size bytes for the caller to fill, or NULL
 * with Tcl's messages when it is past Tcl's limit or memory runs out.
 */
static Tcl_Obj *
NewResultString(
    TagsiftInfo *info,
    size_t size)
{
    if (!StringLengthFits(info->interp, size)) {
	return NULL;
    }
    char *bytes = info->tclVersion >= 804
	    ? Tcl_AttemptAlloc((unsigned) size + 1)
	    : Tcl_Alloc((unsigned) size + 1);
    if (bytes == NULL) {
	char message[80];
	snprintf(message, sizeof(message),
		"unable to alloc %lu bytes", (unsigned long) size + 1);
	Tcl_SetObjResult(info->interp, Tcl_NewStringObj(message, -1));
	Tcl_SetErrorCode(info->interp, "TCL", "MEMORY", (char *) NULL);
	return NULL;
    }
    bytes[size] = '\0';
    Tcl_Obj *obj = Tcl_NewObj();
    Tcl_InvalidateStringRep(obj);
    obj->bytes = bytes;
    obj->length = (int) size;
    return obj;
}

/*
 * Leaves as the interpreter result the second text with what only the
 * first has in <del> and what only the second has in <ins>; with
 * changesOnly, every unchanged stretch is " ... " instead. The texts are
 * cut into tokens at offsets of their string forms, matched and rendered
 * without a value per token: the rendering is measured, then written straight into
 * the result. Fails with Tcl's message where an argument's string form or
 * the result would pass Tcl's limit on a value, and where the host says stop.
 */
int
HtmlCompare(
    TagsiftInfo *info,
    Tcl_Obj *s1,
    Tcl_Obj *s2,
    int changesOnly,
    Interrupt *interrupt)	/* Asked whether to stop; NULL: never. */
{
    Tcl_Interp *interp = info->interp;

    if (!ArgumentStringFits(interp, s1) || !ArgumentStringFits(interp, s2)) {
	return TCL_ERROR;
    }
    int len1, len2;
    const char *text1 = Tcl_GetStringFromObj(s1, &len1);
    const char *text2 = Tcl_GetStringFromObj(s2, &len2);

    /*
     * The tokens are a function of the text, so the index is reused
     * while the second text is the same; else the second text's tokens
     * are numbered as they are cut.
     */
    ScratchLoan scratch(info);
    IndexLoan index(info);
    CutList &acuts = scratch.Get()->acuts;
    CutList &bcuts = scratch.Get()->bcuts;
    std::vector<Opcode> opcodes;
    acuts.clear();
    bcuts.clear();
    bool cut = CutText(text1, len1, &acuts, interrupt,
		[](size_t, size_t) { return true; })
	    && ChainText(index.Get(), text2, len2, &bcuts, interrupt);
    scratch.Count(acuts.size() + bcuts.size());
    if (!cut) {
	return TCL_ERROR;
    }
    Sequence as(text1, acuts.data(), (int) acuts.size() - 1);
    Sequence bs(text2, bcuts.data(), (int) bcuts.size() - 1);
    if (!CompareTokens(*index.Get(), as, bs, interrupt, scratch.Get(),
	    &opcodes)) {
	return TCL_ERROR;
    }

    Output measure = {NULL, 0};
    if (!Render(&measure, as, bs, opcodes, changesOnly, interrupt)) {
	return TCL_ERROR;
    }
    Tcl_Obj *made = NewResultString(info, measure.length);
    if (made == NULL) {
	return TCL_ERROR;
    }
    ObjRef result(made);
    Output write = {made->bytes, 0};
    if (!Render(&write, as, bs, opcodes, changesOnly, interrupt)) {
	return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, result.obj);
    return TCL_OK;
}
