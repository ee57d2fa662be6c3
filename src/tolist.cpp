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

/*
 * Appends the gathered token to out. The append fails only when the list
 * would be longer than a Tcl list can be; the interpreter then holds Tcl's
 * message.
 */
static int
EmitToken(
    Tcl_Interp *interp,
    Tcl_Obj *out,
    Tcl_DString *cur)
{
    int rc = Tcl_ListObjAppendElement(interp, out, Tcl_NewStringObj(
	    Tcl_DStringValue(cur), Tcl_DStringLength(cur)));
    Tcl_DStringSetLength(cur, 0);
    return rc;
}

/*
 * Leaves the token list of s as the interpreter result. Every text is
 * accepted: this fails only where Tcl cannot hold the list (more tokens
 * than a list can have), never with part of the tokens. The text is taken
 * by its length: a NUL byte (which a value's string form can hold when C
 * code or the identity encoding made it) is an ordinary byte of a word.
 * The bytes between two cuts are gathered into one reused buffer a run at
 * a time rather than byte by byte; the cuts are the same.
 */
int
ToList(
    TagsiftInfo *info,
    const char *s,		/* Text to cut ... */
    int len)			/* ... of this many bytes. */
{
    Tcl_Obj *out = Tcl_NewListObj(0, NULL);
    Tcl_DString cur;
    int modeTag = 0;
    const unsigned char *p = (const unsigned char *) s;
    const unsigned char *end = p + len;

    ObjRef hold(out);
    int rc = TCL_OK;

    Tcl_DStringInit(&cur);
    while (p < end && rc == TCL_OK) {
	const unsigned char *run = p;
	if (modeTag) {
	    while (p < end && *p != '>') {
		p++;
	    }
	    if (p < end && *p == '>') {
		p++;
		Tcl_DStringAppend(&cur, (const char *) run, (int) (p - run));
		rc = EmitToken(info->interp, out, &cur);
		modeTag = 0;
	    } else {
		Tcl_DStringAppend(&cur, (const char *) run, (int) (p - run));
	    }
	} else if (*p == '<') {
	    if (Tcl_DStringLength(&cur) > 0) {
		rc = EmitToken(info->interp, out, &cur);
	    }
	    Tcl_DStringAppend(&cur, "<", 1);
	    p++;
	    modeTag = 1;
	} else {
	    while (p < end && *p != '<' && !IsSpaceByte(*p)) {
		p++;
	    }
	    if (p < end && IsSpaceByte(*p)) {
		p++;
		Tcl_DStringAppend(&cur, (const char *) run, (int) (p - run));
		rc = EmitToken(info->interp, out, &cur);
	    } else {
		Tcl_DStringAppend(&cur, (const char *) run, (int) (p - run));
	    }
	}
    }
    if (rc == TCL_OK && Tcl_DStringLength(&cur) > 0) {
	rc = EmitToken(info->interp, out, &cur);
    }
    Tcl_DStringFree(&cur);
    if (rc == TCL_OK) {
	Tcl_SetObjResult(info->interp, out);
    }
    return rc;
}
