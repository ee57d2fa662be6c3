/*
 * compare.h --
 *
 *	The compare worker: the marked-up comparison of two texts, and the
 *	classification of tokens its rendering goes by.
 */

#ifndef TAGSIFT_COMPARE_H
#define TAGSIFT_COMPARE_H

#include "host.h"

/* Whether a token is a structural tag, which markup never encloses; and
 * whether it is white space alone. */
int IsTag(const char *s, int len);
int EmptyTrimmed(const char *s, int len);

/*
 * Where a rendering goes: measured first (at is NULL, only length grows),
 * then written into a buffer of that length.
 */
struct Output {
    char *at;
    size_t length;

    void Put(const char *s, size_t n) {
	if (at != NULL) {
	    memcpy(at + length, s, n);
	}
	length += n;
    }
};
bool TaggedOutput(Output *out, const Sequence &tokens, int start, int end,
	const char *starttag, const char *endtag, Interrupt *interrupt);
int HtmlCompare(TagsiftInfo *info, Tcl_Obj *s1, Tcl_Obj *s2,
	int changesOnly, Interrupt *interrupt = NULL);

#endif /* TAGSIFT_COMPARE_H */
