/*
 * tokens.h --
 *
 *	The tokenizer's rule, which tolist, the comparison and the index of
 *	a text all cut by. Free of Tcl types.
 */

#ifndef TAGSIFT_TOKENS_H
#define TAGSIFT_TOKENS_H

#include "interrupt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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
 * The first byte from p on that is white space or a "<" (or end): where
 * a word's ordinary bytes stop. Eight bytes at a time where the text has
 * that many left: a byte below 0x21 or a "<" is looked at closely; any
 * other byte is ordinary.
 */
inline const unsigned char *
WordStop(
    const unsigned char *p,
    const unsigned char *end)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint64_t ones = 0x0101010101010101ULL, highs = ones << 7;
    while (end - p >= 8) {
	uint64_t w, x;
	memcpy(&w, p, 8);
	x = w ^ (ones * '<');
	/* The lowest byte flagged is one below 0x21 or a "<"; the bytes
	 * above it may be flagged wrongly, and are looked at later. */
	uint64_t m = (((w - ones * 0x21) & ~w) | ((x - ones) & ~x)) & highs;
	if (m == 0) {
	    p += 8;
	    continue;
	}
	p += __builtin_ctzll(m) >> 3;
	if (*p == '<' || IsSpaceByte(*p)) {
	    return p;
	}
	p++;
    }
#endif
    while (p < end && *p != '<' && !IsSpaceByte(*p)) {
	p++;
    }
    return p;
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
	return close != nullptr ? (const unsigned char *) close + 1 : end;
    }
    if (IsSpaceByte(*p)) {
	return p + 1;		/* Most tokens between tags. */
    }
    p = WordStop(p, end);
    return (p < end && IsSpaceByte(*p)) ? p + 1 : p;
}

/*
 * Cuts a text into its tokens: cuts gets the offset where each starts,
 * closed by the text's length. The offsets are written a stretch of at
 * most 4096 tokens at a time, and stretch(from, to) is called on each,
 * the new offsets being cuts[from, to), so that a caller can work on the
 * tokens while their bytes are still in the cache. A text holds at most a
 * token a byte, so the offsets never take more than that room. False when
 * stretch or the host said stop.
 */
template <typename Stretch>
bool
CutText(
    const char *text,
    int len,
    UnsetInts *cuts,
    Interrupt *interrupt,
    Stretch stretch)
{
    const unsigned char *base = (const unsigned char *) text;
    const unsigned char *p = base, *end = base + len;
    size_t most = (size_t) len + 1;

    /* Pages hold a token in every few bytes: reserve for one in every
     * two, so that the offsets are seldom copied (which no question to
     * the host could interrupt); pages not reached are never touched. */
    cuts->clear();
    cuts->reserve(std::min(most, (size_t) len / 2 + 16));
    cuts->push_back(0);
    while (p < end) {
	/*
	 * A stretch of at most 4096 tokens written through a pointer: there
	 * are no more tokens than bytes left, so the room asked for stays
	 * within the text's.
	 */
	size_t at = cuts->size();
	size_t room = std::min((size_t) 4096, (size_t) (end - p));
	if (cuts->capacity() < at + room) {
	    cuts->reserve(std::min(most, std::max(2 * cuts->capacity(),
		    at + room)));
	}
	cuts->resize(at + room);
	int *out = cuts->data() + at, *stop = out + room;
	while (out < stop && p < end) {
	    p = TokenEnd(p, end);
	    *out++ = (int) (p - base);
	}
	cuts->resize((size_t) (out - cuts->data()));
	if (!stretch(at, cuts->size()) || Interrupted(interrupt, 4096)) {
	    return false;
	}
    }
    return true;
}

#endif /* TAGSIFT_TOKENS_H */
