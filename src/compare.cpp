/*
 * compare.cpp --
 *
 *	The marked-up comparison: tells structural tags and white space apart
 *	and renders the opcodes of two token lists as the second text with
 *	<del> and <ins> markup.
 */

#include "tagsift.h"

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

/*
 * Where the rendering goes: a first pass only counts the bytes, so that the
 * result can be checked against Tcl's limit and made at its size; the
 * second copies them into the result.
 */
/* Work units of rendering one token, beside one per byte copied. */
enum { RENDER_WORK = 8 };

struct Output {
    char *buf = NULL;		/* NULL: count only. */
    size_t size = 0;		/* Bytes so far. */

    void Put(const char *s, size_t n) {
	if (buf != NULL) {
	    memcpy(buf + size, s, n);
	}
	size += n;
    }
};

/*
 * Renders elems[start, end) wrapped in starttag/endtag. A structural tag
 * closes an open wrapper and stands bare; white space alone never opens
 * one. Positions outside the list end the range: callers pass ranges made
 * for these lists, so that only guards against a malformed range. False
 * when in says stop.
 */
static bool
TaggedOutput(
    Output *out,
    Tcl_Obj *const *elems,	/* Token list's elements. */
    int count,			/* How many. */
    int start, int end,		/* Half-open range of elems. */
    const char *starttag,
    const char *endtag,
    LoopWork *work)
{
    int intag = 0;

    for (int k = start < 0 ? 0 : start; k < end && k < count; k++) {
	int len;
	const char *s = Tcl_GetStringFromObj(elems[k], &len);
	if (work->Stop(len + RENDER_WORK)) {
	    return false;
	}
	if (IsTag(s, len)) {
	    if (intag) {
		out->Put(endtag, strlen(endtag));
		intag = 0;
	    }
	} else if (!intag && !EmptyTrimmed(s, len)) {
	    out->Put(starttag, strlen(starttag));
	    intag = 1;
	}
	out->Put(s, (size_t) len);
    }
    if (intag) {
	out->Put(endtag, strlen(endtag));
    }
    return true;
}

/*
 * Renders the opcodes that turn the token list a into b: b with what only
 * a has in <del> and what only b has in <ins>; with changesOnly, every
 * unchanged stretch is " ... " instead. False when in says stop.
 */
static bool
RenderOpcodes(
    Output *out,
    const std::vector<Opcode> &opcodes,
    Tcl_Obj *const *av, int ac,	/* Elements of a. */
    Tcl_Obj *const *bv, int bc,	/* Elements of b. */
    int changesOnly,
    Interrupt *in)
{
    LoopWork work(in);

    for (const Opcode &op : opcodes) {
	bool done = true;
	switch (op.tag) {
	case Opcode::REPLACE:
	    done = TaggedOutput(out, av, ac, op.i1, op.i2, "<del>", "</del>",
			    &work)
		    && TaggedOutput(out, bv, bc, op.j1, op.j2, "<ins>",
			    "</ins>", &work);
	    break;
	case Opcode::DELETE:
	    done = TaggedOutput(out, av, ac, op.i1, op.i2, "<del>", "</del>",
		    &work);
	    break;
	case Opcode::INSERT:
	    done = TaggedOutput(out, bv, bc, op.j1, op.j2, "<ins>", "</ins>",
		    &work);
	    break;
	case Opcode::EQUAL:
	    if (changesOnly) {
		out->Put(" ... ", 5);
		break;
	    }
	    for (int k = op.j1 < 0 ? 0 : op.j1; k < op.j2 && k < bc; k++) {
		int len;
		const char *s = Tcl_GetStringFromObj(bv[k], &len);
		if (work.Stop(len + RENDER_WORK)) {
		    return false;
		}
		out->Put(s, (size_t) len);
	    }
	    break;
	}
	if (!done) {
	    return false;
	}
    }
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
 * changesOnly, every unchanged stretch is " ... " instead. Fails with
 * Tcl's message where an argument's string form or the result would pass
 * Tcl's limit on a value, and where in says stop.
 */
int
HtmlCompare(
    TagsiftInfo *info,
    Tcl_Obj *s1,
    Tcl_Obj *s2,
    int changesOnly,
    Interrupt *in)		/* Asked whether to stop; NULL: never. */
{
    Tcl_Interp *interp = info->interp;

    if (!ArgumentStringFits(interp, s1) || !ArgumentStringFits(interp, s2)) {
	return TCL_ERROR;
    }
    int len1, len2;
    const char *text1 = Tcl_GetStringFromObj(s1, &len1);
    const char *text2 = Tcl_GetStringFromObj(s2, &len2);

    if (ToList(info, text1, len1, in) != TCL_OK) {
	return TCL_ERROR;
    }
    ObjRef a(Tcl_GetObjResult(interp));
    if (ToList(info, text2, len2, in) != TCL_OK) {
	return TCL_ERROR;
    }
    ObjRef b(Tcl_GetObjResult(interp));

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

    int ac, bc;
    Tcl_Obj **av, **bv;
    if (Tcl_ListObjGetElements(NULL, a.obj, &ac, &av) != TCL_OK) {
	ac = 0;
    }
    if (Tcl_ListObjGetElements(NULL, b.obj, &bc, &bv) != TCL_OK) {
	bc = 0;
    }
    Output count;
    if (!RenderOpcodes(&count, opcodes, av, ac, bv, bc, changesOnly, in)) {
	return TCL_ERROR;
    }
    Tcl_Obj *result = NewResultString(info, count.size);
    if (result == NULL) {
	return TCL_ERROR;
    }
    ObjRef out(result);
    Output write;
    write.buf = out.obj->bytes;
    if (!RenderOpcodes(&write, opcodes, av, ac, bv, bc, changesOnly, in)) {
	return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, out.obj);
    return TCL_OK;
}
