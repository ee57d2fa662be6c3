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
 * The opcodes of the reference matcher, read back from its result list.
 */
static int
ReferenceOpcodes(
    TagsiftInfo *info,
    Tcl_Obj *a,
    Tcl_Obj *b,
    std::vector<Opcode> *opcodes)
{
    Tcl_Interp *interp = info->interp;

    if (GetOpcodesReference(info, a, b) != TCL_OK) {
	return TCL_ERROR;
    }
    ObjRef list(Tcl_GetObjResult(interp));
    int opc;
    Tcl_Obj **opv;
    if (Tcl_ListObjGetElements(interp, list.obj, &opc, &opv) != TCL_OK) {
	return TCL_ERROR;
    }
    for (int n = 0; n < opc; n++) {
	int fc;
	Tcl_Obj **fv;
	Opcode op;

	if (Tcl_ListObjGetElements(NULL, opv[n], &fc, &fv) != TCL_OK
		|| fc != 5
		|| Tcl_GetIntFromObj(NULL, fv[1], &op.i1) != TCL_OK
		|| Tcl_GetIntFromObj(NULL, fv[2], &op.i2) != TCL_OK
		|| Tcl_GetIntFromObj(NULL, fv[3], &op.j1) != TCL_OK
		|| Tcl_GetIntFromObj(NULL, fv[4], &op.j2) != TCL_OK) {
	    continue;
	}
	const char *tag = Tcl_GetString(fv[0]);
	if (strcmp(tag, "replace") == 0) {
	    op.tag = Opcode::REPLACE;
	} else if (strcmp(tag, "delete") == 0) {
	    op.tag = Opcode::DELETE;
	} else if (strcmp(tag, "insert") == 0) {
	    op.tag = Opcode::INSERT;
	} else if (strcmp(tag, "equal") == 0) {
	    op.tag = Opcode::EQUAL;
	} else {
	    continue;
	}
	opcodes->push_back(op);
    }
    return TCL_OK;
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
    ObjRef out(Tcl_NewStringObj("", 0));

    std::vector<Opcode> opcodes;
    if (info->reference) {
	if (ReferenceOpcodes(info, a.obj, b.obj, &opcodes) != TCL_OK) {
	    return TCL_ERROR;
	}
    } else {
	std::vector<MatchBlock> blocks;
	MatchingBlockList(info, a.obj, b.obj, SEED_AUTO, &blocks);
	OpcodeList(blocks, &opcodes);
    }

    int bc;
    Tcl_Obj **bv;
    if (Tcl_ListObjGetElements(NULL, b.obj, &bc, &bv) != TCL_OK) {
	bc = 0;
    }
    for (const Opcode &op : opcodes) {
	switch (op.tag) {
	case Opcode::REPLACE:
	    TaggedOutput(out.obj, a.obj, op.i1, op.i2 - 1, "<del>", "</del>");
	    TaggedOutput(out.obj, b.obj, op.j1, op.j2 - 1, "<ins>", "</ins>");
	    break;
	case Opcode::DELETE:
	    TaggedOutput(out.obj, a.obj, op.i1, op.i2 - 1, "<del>", "</del>");
	    break;
	case Opcode::INSERT:
	    TaggedOutput(out.obj, b.obj, op.j1, op.j2 - 1, "<ins>", "</ins>");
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
    Tcl_SetObjResult(interp, out.obj);
    return TCL_OK;
}
