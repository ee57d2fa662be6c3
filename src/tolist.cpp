/*
 * tolist.cpp --
 *
 *	The tokenizer: cuts an HTML text into tags, words (each with at most
 *	one trailing white-space character) and single white-space characters.
 *	It does not parse HTML: a "<" outside a tag opens one and the next ">"
 *	closes it; quotes, comments and entities mean nothing to it.
 */

#include "tagsift.h"

#include <climits>
#include <vector>

/* Frees a value that nothing holds a reference to. */
static void
FreeUnheld(
    Tcl_Obj *obj)
{
    Tcl_IncrRefCount(obj);
    Tcl_DecrRefCount(obj);
}

/*
 * Leaves the token list of s as the interpreter result. Every text is
 * accepted: this fails only where Tcl cannot hold the list (more tokens
 * than a list can have), never with part of the tokens. The text is taken
 * by its length: a NUL byte (which a value's string form can hold when C
 * code or the identity encoding made it) is an ordinary byte. Each token
 * is a stretch of s (a tag from its "<" through its ">", or to the end of
 * s; a word with the white-space character after it; a white-space
 * character alone), made into a value straight from s, and the list is
 * made in one go.
 */
int
ToList(
    TagsiftInfo *info,
    const char *s,		/* Text to cut. */
    int len)			/* Its length in bytes. */
{
    std::vector<Tcl_Obj *> tokens;
    const unsigned char *p = (const unsigned char *) s;
    const unsigned char *end = p + len;

    while (p < end) {
	const unsigned char *start = p;
	p = TokenEnd(p, end);
	Tcl_Obj *token = Tcl_NewStringObj((const char *) start,
		(int) (p - start));
	try {
	    tokens.push_back(token);
	} catch (...) {
	    /* Nothing holds the values made so far: free them. */
	    FreeUnheld(token);
	    for (Tcl_Obj *t : tokens) {
		FreeUnheld(t);
	    }
	    throw;
	}
    }
    if (tokens.size() > (size_t) (INT_MAX / sizeof(Tcl_Obj *)) - 8) {
	for (Tcl_Obj *t : tokens) {
	    FreeUnheld(t);
	}
	Tcl_SetObjResult(info->interp, Tcl_NewStringObj(
		"max length of a Tcl list exceeded", -1));
	return TCL_ERROR;
    }
    Tcl_SetObjResult(info->interp,
	    Tcl_NewListObj((int) tokens.size(), tokens.data()));
    return TCL_OK;
}
