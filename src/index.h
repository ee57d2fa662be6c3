/*
 * index.h --
 *
 *	The index of the second sequence, in the form the matcher reads: the
 *	distinct elements numbered, each number's ascending positions, and
 *	which numbers are popular. Free of Tcl types: a sequence's elements
 *	are byte strings (an array of spans, or the pieces of one text), so
 *	that any caller can index the elements it has without making a value
 *	of each.
 */

#ifndef TAGSIFT_INDEX_H
#define TAGSIFT_INDEX_H

#include "interrupt.h"
#include "tokens.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

/* An element of a sequence: its bytes (a NUL byte is an ordinary one). */
struct Span {
    const char *bytes;
    int length;
};

/* Whether two elements are equal: their bytes, compared whole. */
bool SameBytes(const Span &x, const Span &y);

/*
 * A sequence of elements as the matcher reads it: an array of spans; or
 * an array of pointers to records that each hold a pointer to their bytes
 * and an int length at fixed offsets (the values of a list, read where
 * they are, which costs no memory of its own); or one text cut into
 * pieces at ascending offsets, element k being text[cuts[k], cuts[k +
 * 1]), 4 bytes an element, which counts where every byte of a text is a
 * token. Either way the caller keeps what it points into for as long as
 * it is read.
 */
class Sequence {
  public:
    Sequence() = default;
    Sequence(const Span *spans, int n) : spans_(spans), length_(n) {}
    Sequence(const void *const *records, size_t bytesAt, size_t lengthAt,
	    int n)
	: records_(records), bytesAt_(bytesAt), lengthAt_(lengthAt),
	  length_(n) {}
    /* cuts holds n + 1 offsets, the last the end of the last element. */
    Sequence(const char *text, const int *cuts, int n)
	: text_(text), cuts_(cuts), length_(n) {}

    int Length() const { return length_; }
    Span operator[](int k) const {
	return spans_ != nullptr ? spans_[k]
		: records_ != nullptr ? Record(k) : Piece(k);
    }
    /*
     * f(at), where at(k) gives element k: made for the sequence's form,
     * so that a loop over many elements looks at the form once, not at
     * each element.
     */
    template <typename F>
    auto WithElements(F f) const {
	if (spans_ != nullptr) {
	    return f([s = spans_](int k) { return s[k]; });
	}
	if (records_ != nullptr) {
	    return f([this](int k) { return Record(k); });
	}
	return f([this](int k) { return Piece(k); });
    }
    /* For a text: the text and the offsets of its cuts (else null). */
    const char *Text() const { return text_; }
    const int *Cuts() const { return cuts_; }
    /* The bytes from the start of element k to the end of element last,
     * for a text: its elements stand side by side. */
    const char *TextAt(int k) const { return text_ + cuts_[k]; }
    int TextLength(int k, int last) const {
	return cuts_[last + 1] - cuts_[k];
    }

  private:
    Span Piece(int k) const {
	return Span{text_ + cuts_[k], cuts_[k + 1] - cuts_[k]};
    }
    Span Record(int k) const {
	const char *r = (const char *) records_[k];
	const char *bytes;
	int length;
	memcpy(&bytes, r + bytesAt_, sizeof(bytes));
	memcpy(&length, r + lengthAt_, sizeof(length));
	return Span{bytes, length};
    }

    const Span *spans_ = nullptr;
    const void *const *records_ = nullptr;
    size_t bytesAt_ = 0, lengthAt_ = 0;
    const char *text_ = nullptr;
    const int *cuts_ = nullptr;
    int length_ = 0;
};

/*
 * An element's bytes hashed eight bytes at a time. Also tells whether
 * they hold a NUL byte, and gives the first eight bytes (all of them when
 * fewer) as a word, which compares short keys at once. Where the bytes
 * up to limit may be read, the last word is read whole and masked.
 */
struct KeyHash {
    uint64_t hash;
    uint64_t head;
    bool nul;

    KeyHash() = default;
    inline KeyHash(const char *s, int len, const char *limit = nullptr);
};

inline
KeyHash::KeyHash(
    const char *s,
    int len,
    const char *limit)
{
    const uint64_t ones = 0x0101010101010101ULL, highs = ones << 7;
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ (uint64_t) len;
    uint64_t zero = 0;
    int n = 0;

    for (; n + 8 <= len; n += 8) {
	uint64_t word;
	memcpy(&word, s + n, 8);
	zero |= (word - ones) & ~word;
	h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
    }
    if (len >= 8) {
	memcpy(&head, s, 8);
    }
    if (n < len) {
	/* The last 1 to 7 bytes, in the word's low bytes: byte k of them
	 * at bits 8k, the bytes above them zero. */
	const char *t = s + n;
	int rest = len - n;
	uint64_t word = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	if (limit != nullptr && limit - t >= 8) {
	    memcpy(&word, t, 8);
	    word &= ~(uint64_t) 0 >> (64 - 8 * rest);
	} else
#endif
	{
	    int at = 0;
	    if (rest >= 4) {
		uint32_t x;
		memcpy(&x, t, 4);
		word = x;
		at = 4;
	    }
	    if (rest - at >= 2) {
		uint16_t x;
		memcpy(&x, t + at, 2);
		word |= (uint64_t) x << (8 * at);
		at += 2;
	    }
	    if (rest > at) {
		word |= (uint64_t) (unsigned char) t[at] << (8 * at);
	    }
	}
	uint64_t filled = word | (~(uint64_t) 0 << (8 * rest));
	zero |= (filled - ones) & ~filled;
	if (n == 0) {
	    head = word;
	}
	h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
    } else if (len == 0) {
	head = 0;
    }
    nul = (zero & highs) != 0;
    h ^= h >> 32;
    h *= 0xC4CEB9FE1A85EC53ULL;
    hash = h ^ (h >> 29);
}

/*
 * Numbers the distinct elements of a sequence: 0, 1, ... in order of
 * first occurrence. Elements with NUL bytes are left out, so a key is
 * also a C string. The keys are copied together, so that the table stays
 * small and close in memory however long the sequence.
 */
class Numbering {
  public:
    Numbering() { std::fill(byteIds_, byteIds_ + 256, -1); }

    /*
     * The key numbers of the elements v[from, from + n) into ids: numbers added for
     * new keys when add, else -1 for keys not numbered; -1 for elements
     * with NUL bytes, which set *nul. Returns false when the host said stop.
     */
    bool Number(const Sequence &v, int from, int n, bool add, int *ids,
	    bool *nul, Interrupt *interrupt);
    /* Number without adding: keys not numbered get -1. */
    bool Look(const Sequence &v, int from, int n, int *ids, bool *nul,
	    Interrupt *interrupt) const {
	/* Without adding, Number changes nothing. */
	return const_cast<Numbering *>(this)->Number(v, from, n, false, ids,
		nul, interrupt);
    }
    int Find(const Span &e) const;
    /*
     * The number of one token of a text, read up to limit (-1: not
     * numbered, or it holds a NUL byte, which sets *nul).
     */
    int FindToken(const char *s, int len, const char *limit, bool *nul)
	    const;
    /*
     * Number for the tokens of a text: token k of the n is text[cuts[k],
     * cuts[k + 1]); the text may be read up to limit. Asks nobody: callers
     * take a stretch at a time.
     */
    void NumberCuts(const char *text, const int *cuts, int n, bool add,
	    int *ids, bool *nul, const char *limit);

    int Size() const { return (int) keys_.size(); }
    void Clear();
    /* Empty, keeping the memory for the next numbering. */
    void Reset();

  private:
    struct Slot {
	uint64_t head;		/* The key's first eight bytes, as a word. */
	uint32_t tag;		/* High half of the key's hash. */
	int id;			/* -1: empty. */
    };
    struct Entry {
	size_t start;		/* Offset of the key in the arena. */
	uint64_t hash;
	int len;
    };

    /* A token waiting for its look-up, hashed and its slot fetched. */
    struct Pending {
	const char *s;
	int len;
	int at;			/* Where its number goes. */
	KeyHash k;
    };
    int NumberOne(const Pending &t, bool add, bool *nul);
    template <typename At>
    bool NumberEach(At at, int n, bool add, int *ids, bool *nul,
	    Interrupt *interrupt);
    int Add(const char *s, int len, const KeyHash &k);
    int Find(const char *s, int len, const KeyHash &k) const;
    bool Same(const Slot &slot, uint32_t tag, const char *s, int len,
	    const KeyHash &k) const;
    void Grow();

    std::vector<Slot> slots_;
    std::vector<Entry> keys_;
    std::string arena_;		/* The keys, each followed by a NUL. */
    /* The numbers of the one-byte keys numbered (-1: not numbered), by
     * their byte: white space between tags is mostly such tokens, and
     * these need no hash. Every one-byte key is numbered through here. */
    int byteIds_[256];
};

/*
 * The elements of a sequence grouped by key number: the positions of key
 * id are pos[start[id], start[id + 1]), ascending. Ids below 0 are left
 * out.
 */
struct Positions {
    std::vector<int> start, pos;

    int Count(int id) const { return start[id + 1] - start[id]; }
};

/* What identifies the indexed sequence (see cached_b). */
enum IndexedForm {
    FORM_LIST,			/* The string form of a list. */
    FORM_TEXT,			/* A text, the sequence being its tokens. */
    FORM_NONE			/* Nothing that can be held: not reused. */
};

/*
 * The index of the last second sequence: b2j maps each element that is
 * not popular to its ascending positions; popular marks the elements too
 * frequent to index (in a sequence of 200 or more elements, at least
 * n/100 + 2 occurrences); cached_b identifies the sequence described.
 * Elements with NUL bytes are not indexed. The index is unbuilt (built is
 * false, nothing else read) until Build completes.
 */
struct ElementIndex {
    bool built = false;
    IndexedForm form = FORM_LIST;
    std::string cached_b;
    Numbering keys;		/* Element -> key number. */
    Positions b2j;		/* Key number -> ascending positions. */
    std::vector<char> popular;	/* By key number. */
    /* The sequence's elements as codes: the key number of an indexed
     * element, which is also its seed symbol; -2 - number for a popular
     * one; -1 for one with NUL bytes. Negative codes break seeds. */
    UnsetInts codes;
    bool nulBytes = false;	/* Some element holds a NUL byte. */

    bool IsFor(IndexedForm f, const char *id, int idLength) const {
	return built && form == f && f != FORM_NONE
		&& cached_b.size() == (size_t) idLength
		&& cached_b.compare(0, cached_b.size(), id,
			(size_t) idLength) == 0;
    }
    void Clear();
    /*
     * Clear, but the memory of an index of up to KEPT elements is kept
     * for the next one, which then needs no new pages: on short pages,
     * faulting them in again cost a cold compare half its time. The bound
     * is the one the working memory of matching is kept under
     * (SCRATCH_KEPT): a larger index's memory is given back.
     */
    enum { KEPT = 1 << 22 };
    void Reset();
};

/*
 * Makes index describe the sequence b, identified by the bytes id in the
 * given form; nothing is done while it describes that one. Every command
 * that matches comes here: getmatchingblocks and getopcodes with the
 * string form of their second list, compare with its second text (whose
 * tokens are a function of it). Returns false when the host said stop:
 * the index is then unbuilt.
 */
bool ChainB(ElementIndex *index, IndexedForm form, const char *id,
	int idLength, const Sequence &b, Interrupt *interrupt);

/*
 * Cuts text into its tokens (cuts as CutText gives them) and makes index
 * describe them, in the form FORM_TEXT; the tokens are numbered as they
 * are cut, while their bytes are at hand. While index describes that
 * text, only the cutting is done. False when the host said stop: the
 * index is then unbuilt unless it was already for text.
 */
bool ChainText(ElementIndex *index, const char *text, int len,
	UnsetInts *cuts, Interrupt *interrupt);

#endif /* TAGSIFT_INDEX_H */
