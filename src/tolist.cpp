/*
 * tolist.cpp --
 *
 *	The tokenizer: cuts an HTML text into tags, words (each with at most
 *	one trailing white-space character) and single white-space characters.
 *	It does not parse HTML: a "<" outside a tag opens one and the next ">"
 *	closes it; quotes, comments and entities mean nothing to it.
 */

#include "tagsift.h"

/*
 * White space is exactly the six bytes of the POSIX locale's class; no byte
 * at or above 0x80 is white space, so UTF-8 characters are never cut.
 */
int
IsSpaceByte(
    unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static void
EmitToken(
    Tcl_Obj *out,
    Tcl_DString *cur)
{
    Tcl_ListObjAppendElement(NULL, out, Tcl_NewStringObj(
	    Tcl_DStringValue(cur), Tcl_DStringLength(cur)));
    Tcl_DStringSetLength(cur, 0);
}

/*
 * Leaves the token list of s as the interpreter result. Every text is
 * accepted, so this always returns TCL_OK. The bytes between two cuts are
 * gathered into one reused buffer a run at a time rather than byte by
 * byte; the cuts are the same.
 */
int
ToList(
    TagsiftInfo *info,
    const char *s)		/* NUL-terminated text to cut. */
{
    Tcl_Obj *out = Tcl_NewListObj(0, NULL);
    Tcl_DString cur;
    int modeTag = 0;
    const unsigned char *p = (const unsigned char *) s;

    Tcl_DStringInit(&cur);
    while (*p != '\0') {
	const unsigned char *run = p;
	if (modeTag) {
	    while (*p != '\0' && *p != '>') {
		p++;
	    }
	    if (*p == '>') {
		p++;
		Tcl_DStringAppend(&cur, (const char *) run, (int) (p - run));
		EmitToken(out, &cur);
		modeTag = 0;
	    } else {
		Tcl_DStringAppend(&cur, (const char *) run, (int) (p - run));
	    }
	} else if (*p == '<') {
	    if (Tcl_DStringLength(&cur) > 0) {
		EmitToken(out, &cur);
	    }
	    Tcl_DStringAppend(&cur, "<", 1);
	    p++;
	    modeTag = 1;
	} else {
	    while (*p != '\0' && *p != '<' && !IsSpaceByte(*p)) {
		p++;
	    }
	    if (IsSpaceByte(*p)) {
		p++;
		Tcl_DStringAppend(&cur, (const char *) run, (int) (p - run));
		EmitToken(out, &cur);
	    } else {
		Tcl_DStringAppend(&cur, (const char *) run, (int) (p - run));
	    }
	}
    }
    if (Tcl_DStringLength(&cur) > 0) {
	EmitToken(out, &cur);
    }
    Tcl_DStringFree(&cur);
    Tcl_SetObjResult(info->interp, out);
    return TCL_OK;
}
