/*
 * tolist.h --
 *
 *	The tokenizer's rule, which the comparison cuts its texts by too,
 *	and the tolist worker.
 */

#ifndef TAGSIFT_TOLIST_H
#define TAGSIFT_TOLIST_H

#include "host.h"

/*
 * White space is exactly the six bytes of the POSIX locale's class; no byte
 * at or above 0x80 is white space, so UTF-8 characters are never cut.
 */
inline int
IsSpaceByte(
    unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/*
 * The end of the token that starts at p (p < end): a tag from its "<"
 * through its ">" (or to the end of the text), a word with the white-space
 * byte after it, or a white-space byte alone. Every byte is ordinary but
 * for those three; a NUL byte is an ordinary one.
 */
inline const unsigned char *
TokenEnd(
    const unsigned char *p,
    const unsigned char *end)
{
    if (*p == '<') {
	const void *close = memchr(p, '>', (size_t) (end - p));
	return close != NULL ? (const unsigned char *) close + 1 : end;
    }
    if (IsSpaceByte(*p)) {
	return p + 1;		/* Most tokens between tags. */
    }
    while (p < end && *p != '<' && !IsSpaceByte(*p)) {
	p++;
    }
    return (p < end && IsSpaceByte(*p)) ? p + 1 : p;
}

/* Leaves the token list of s as the interpreter result. */
int ToList(TagsiftInfo *info, const char *s, int len,
	Interrupt *interrupt = NULL);

#endif /* TAGSIFT_TOLIST_H */
