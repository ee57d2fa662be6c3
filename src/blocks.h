/*
 * blocks.h --
 *
 *	The matching blocks of two sequences of byte strings, against the
 *	index of the second: the longest block of a window (its seed widened
 *	over the equal elements next to it), the division of a window around
 *	its longest blocks, and the edit opcodes read off the blocks. Free of
 *	Tcl types; the Tcl-facing functions (matcher.cpp) and the comparison
 *	call these.
 */

#ifndef TAGSIFT_BLOCKS_H
#define TAGSIFT_BLOCKS_H

#include "index.h"
#include "interrupt.h"
#include "seed.h"

#include <climits>
#include <memory>
#include <utility>
#include <vector>

/* A matching block: a[i, i+size) equals b[j, j+size). */
struct MatchBlock {
    int i, j, size;
};

/* An edit opcode: turns a[i1, i2) into b[j1, j2). */
struct Opcode {
    enum Tag { EQUAL, REPLACE, DELETE, INSERT } tag;
    int i1, i2, j1, j2;
};
const char *OpcodeName(Opcode::Tag tag);

/*
 * The blocks of the window w of a and b, in ascending
 * order, appended to blocks (without the closing block); index describes
 * b. False when the host said stop.
 */
bool MatchingBlocks(const ElementIndex &index, const Sequence &a,
	const Sequence &b, const Window &w, Interrupt *interrupt,
	std::vector<MatchBlock> *blocks, struct MatchScratch *scratch = nullptr);

/* The opcodes read off blocks that end with the closing block. */
void OpcodeList(const std::vector<MatchBlock> &blocks,
	std::vector<Opcode> *opcodes);

/* The elements of a as codes against the index of b. */
class PairCodes {
  public:
    bool Encode(const ElementIndex &index, const Sequence &a,
	    const Sequence &b, Interrupt *interrupt);
    const EncodedPair &Pair() const { return pair_; }

  private:
    UnsetInts wa_;
    EncodedPair pair_;
};

/*
 * The working memory of matching, which a caller may keep from one
 * computation to the next: the codes of a, the seed search's arrays, and
 * the cuts of two texts for callers that make them. Kept, it
 * spares the allocator handing large blocks back to the system and
 * faulting them in again on every call.
 */
typedef UnsetInts CutList;

struct MatchScratch {
    PairCodes codes;
    SeedSearch seeds;
    CutList acuts, bcuts;

    MatchScratch() : seeds(codes.Pair(), nullptr) {}
    MatchScratch(const MatchScratch &) = delete;
    MatchScratch &operator=(const MatchScratch &) = delete;
};

/* The seed of a window widened over the equal elements on both sides. */
MatchBlock Widen(const EncodedPair &p, const Window &w, const Seed &s);

/* Work units of one window's search and division, beside its widening. */
enum { WINDOW_WORK = 32 };

/*
 * The longest block of the window w: its longest seed, no longer than
 * bound, given by find(w, bound, &seed), widened over the equal elements
 * on both sides. False when the host said stop.
 */
template <typename FindSeed>
bool
FindLongestMatch(
    const EncodedPair &p,
    const Window &w,
    int bound,
    FindSeed find,
    Seed *seed,
    MatchBlock *block)
{
    if (!find(w, bound, seed)) {
	return false;
    }
    *block = Widen(p, w, *seed);
    return true;
}

/*
 * Divides the window top around its longest block, and each part the
 * same way, appending the blocks to blocks in ascending order. An
 * explicit stack holds the part before a block, the block, and the part
 * after it, so that no input can exhaust the machine's stack. A part
 * inherits the seed length of its window as the bound of its own.
 */
template <typename FindSeed>
bool
Helper(
    const EncodedPair &p,
    const Window &top,
    FindSeed find,
    Interrupt *interrupt,
    std::vector<MatchBlock> *blocks)
{
    struct Pending {
	Window w;		/* A window to search ... */
	int k;			/* ... or, when k > 0, the block (alo, blo, k). */
	int bound;
    };
    std::vector<Pending> stack;

    stack.push_back({top, 0, INT_MAX});
    while (!stack.empty()) {
	Pending t = stack.back();
	stack.pop_back();
	if (t.k > 0) {
	    blocks->push_back({t.w.alo, t.w.blo, t.k});
	    continue;
	}
	Seed s;
	MatchBlock m;
	if (!FindLongestMatch(p, t.w, t.bound, find, &s, &m)
		|| Interrupted(interrupt, WINDOW_WORK + m.size - s.size)) {
	    return false;
	}
	if (m.size == 0) {
	    continue;
	}
	if (m.i + m.size < t.w.ahi && m.j + m.size < t.w.bhi) {
	    stack.push_back({{m.i + m.size, t.w.ahi, m.j + m.size, t.w.bhi},
		    0, s.size});
	}
	stack.push_back({{m.i, 0, m.j, 0}, m.size, 0});
	if (t.w.alo < m.i && t.w.blo < m.j) {
	    stack.push_back({{t.w.alo, m.i, t.w.blo, m.j}, 0, s.size});
	}
    }
    return true;
}

#endif /* TAGSIFT_BLOCKS_H */
