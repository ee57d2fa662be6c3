/*
 * tolist.h --
 *
 *	The tolist worker; the rule it cuts by is in tokens.h.
 */

#ifndef TAGSIFT_TOLIST_H
#define TAGSIFT_TOLIST_H

#include "host.h"
#include "tokens.h"

/* Leaves the token list of s as the interpreter result. */
int ToList(TagsiftInfo *info, const char *s, int len,
	Interrupt *interrupt = NULL);

#endif /* TAGSIFT_TOLIST_H */
