/*
 * compare.cpp --
 *
 *	The marked-up comparison: tells structural tags and white space apart
 *	and renders the opcodes of two token lists as the second text with
 *	<del> and <ins> markup.
 */

#include "tagsift.h"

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
AppendText(
    Tcl_Obj *out,
    const char *text)
{
    if (*text != '\0') {
	Tcl_AppendToObj(out, text, (int) strlen(text));
    }
}

/*
 * Appends list[start..end] (inclusive) to out, wrapped in starttag/endtag.
 * A structural tag closes an open wrapper and stands bare; white space
 * alone never opens one. An empty range appends nothing. Positions outside
 * the list end the range: callers pass ranges made for these lists, so
 * that only guards against a malformed range.
 */
void
TaggedOutput(
    Tcl_Obj *out,		/* Unshared string value, appended to. */
    Tcl_Obj *list,		/* Token list. */
    int start, int end,		/* Inclusive range of list. */
    const char *starttag,
    const char *endtag)
{
    int intag = 0;
    int objc;
    Tcl_Obj **objv;

    if (Tcl_ListObjGetElements(NULL, list, &objc, &objv) != TCL_OK) {
	return;
    }
    for (int k = start; k <= end; k++) {
	if (k < 0 || k >= objc) {
	    break;
	}
	int len;
	const char *s = Tcl_GetStringFromObj(objv[k], &len);
	if (IsTag(s, len)) {
	    if (intag) {
		AppendText(out, endtag);
		intag = 0;
	    }
	} else if (!intag && !EmptyTrimmed(s, len)) {
	    AppendText(out, starttag);
	    intag = 1;
	}
	Tcl_AppendToObj(out, s, len);
    }
    if (intag) {
	AppendText(out, endtag);
    }
}

/*
 * The opcodes of the token lists a and b, b being the tokens of text2.
 * The token list is a function of the text, so the index is reused while
 * the second text is the same. False when the call is to stop.
 */
static bool
CompareTokens(
    TagsiftInfo *info,
    Tcl_Obj *a,
    Tcl_Obj *b,
    const char *text2,
    int len2,
    std::vector<Opcode> *opcodes)
{
    Interrupt in;
    InitInterrupt(info, &in);
    std::vector<Span> as, bs;
    if (ListSpans(a, &as) != TCL_OK || ListSpans(b, &bs) != TCL_OK) {
	as.clear();
	bs.clear();
    }
    int lena = (int) as.size(), lenb = (int) bs.size();
    std::vector<MatchBlock> blocks;
    if (!IndexSequence(info->index, FORM_TEXT, text2, len2, bs.data(), lenb,
	    &in) || !MatchingBlocks(*info->index, as.data(), lena, bs.data(),
	    lenb, {0, lena, 0, lenb}, &in, &blocks)) {
	return false;
    }
    blocks.push_back({lena, lenb, 0});
    OpcodeList(blocks, opcodes);
    return true;
}

/*
 * Leaves as the interpreter result the second text with what only the
 * first has in <del> and what only the second has in <ins>; with
 * changesOnly, every unchanged stretch is " ... " instead.
 */
int
HtmlCompare(
    TagsiftInfo *info,
    Tcl_Obj *s1,
    Tcl_Obj *s2,
    int changesOnly)
{
    Tcl_Interp *interp = info->interp;

    int len1, len2;
    const char *text1 = Tcl_GetStringFromObj(s1, &len1);
    const char *text2 = Tcl_GetStringFromObj(s2, &len2);

    if (ToList(info, text1, len1) != TCL_OK) {
	return TCL_ERROR;
    }
    ObjRef a(Tcl_GetObjResult(interp));
    if (ToList(info, text2, len2) != TCL_OK) {
	return TCL_ERROR;
    }
    ObjRef b(Tcl_GetObjResult(interp));

    std::vector<Opcode> opcodes;
    if (!CompareTokens(info, a.obj, b.obj, text2, len2, &opcodes)) {
	return TCL_ERROR;
    }
    return RenderChanges(info, a.obj, b.obj, opcodes, changesOnly);
}

/*
 * Leaves as the interpreter result the second text rendered from the
 * opcodes of the token lists a and b.
 */
int
RenderChanges(
    TagsiftInfo *info,
    Tcl_Obj *a,
    Tcl_Obj *b,
    const std::vector<Opcode> &opcodes,
    int changesOnly)
{
    ObjRef out(Tcl_NewStringObj("", 0));

    int bc;
    Tcl_Obj **bv;
    if (Tcl_ListObjGetElements(NULL, b, &bc, &bv) != TCL_OK) {
	bc = 0;
    }
    for (const Opcode &op : opcodes) {
	switch (op.tag) {
	case Opcode::REPLACE:
	    TaggedOutput(out.obj, a, op.i1, op.i2 - 1, "<del>", "</del>");
	    TaggedOutput(out.obj, b, op.j1, op.j2 - 1, "<ins>", "</ins>");
	    break;
	case Opcode::DELETE:
	    TaggedOutput(out.obj, a, op.i1, op.i2 - 1, "<del>", "</del>");
	    break;
	case Opcode::INSERT:
	    TaggedOutput(out.obj, b, op.j1, op.j2 - 1, "<ins>", "</ins>");
	    break;
	case Opcode::EQUAL:
	    if (changesOnly) {
		Tcl_AppendToObj(out.obj, " ... ", 5);
	    } else {
		for (int k = op.j1; k < op.j2; k++) {
		    if (k >= 0 && k < bc) {
			Tcl_AppendObjToObj(out.obj, bv[k]);
		    }
		}
	    }
	    break;
	}
    }
    Tcl_SetObjResult(info->interp, out.obj);
    return TCL_OK;
}
