/*
 * seed.h --
 *
 *	The seed search: in a window of two encoded sequences, the longest
 *	run of equal indexed elements, earliest in a and then in b. Three
 *	ways find a row's run: the runs known from the whole-sequence scan
 *	and from earlier windows (the run memo), a probe of the row's first
 *	positions, and the ends of the row's strings in the automaton of all
 *	of b, asked by range (EndIndex).
 */

#ifndef TAGSIFT_SEED_H
#define TAGSIFT_SEED_H

#include "automaton.h"
#include "ends.h"
#include "index.h"
#include "interrupt.h"
#include "prefixes.h"

#include <algorithm>
#include <climits>
#include <vector>

struct Window {
    int alo, ahi, blo, bhi;	/* a[alo, ahi) x b[blo, bhi). */
};

struct Seed {
    int i, j, size;		/* Start in a, start in b, length. */
};

/*
 * The two sequences of one computation as the matcher reads them: their
 * elements, and their codes (ElementIndex::codes), equal for equal
 * elements unless some element holds a NUL byte.
 */
struct EncodedPair {
    Sequence a, b;
    int lena, lenb;
    const int *wa, *wb;
    int nkeys;			/* Seed symbols are below this. */
    const Positions *positions;	/* Of b, by seed symbol. */
    bool nulBytes;

    bool Equal(int i, int j) const {
	return nulBytes ? SameBytes(a[i], b[j]) : wa[i] == wb[j];
    }
};

/* Which way settled a window. */
enum SeedWay {
    WAY_BOUNDED,		/* The bound alone: no seed can be found. */
    WAY_SCAN,			/* The runs known. */
    WAY_PROBE,			/* A few positions of some rows. */
    WAY_ENDS			/* The ends of some rows' strings. */
};

/*
 * What the seed search learns b's stretches from: a suffix automaton,
 * the faster to build and to scan with, or b's positions sorted by the
 * stretches ending there, a few bytes a position where the automaton
 * may take some fifty (AutomatonBudget).
 */
enum SeedLayout {
    LAYOUT_AUTOMATON,
    LAYOUT_SORTED
};

class SeedSearch {
  public:
    SeedSearch(const EncodedPair &pair, Interrupt *interrupt)
	: p_(pair), interrupt_(interrupt) {}
    void SetInterrupt(Interrupt *interrupt) { interrupt_ = interrupt; }

    /* The bytes the automaton of b may take: see seed.cpp. */
    static size_t AutomatonBudget(const EncodedPair &pair);
    /* Learns the runs of every row from one pass of all of a through
     * all of b: in the automaton when its build takes no more than most
     * bytes, else in the sorted layout. False when the host said
     * stop. */
    bool ScanWhole(SeedLayout layout, size_t most);

    /*
     * The longest seed of a window, no longer than bound, and the way
     * that found it. Needs ScanWhole first. False when the host said stop.
     */
    bool Find(const Window &w, int bound, Seed *seed, SeedWay *way);

    /* The best run found so far, by the method's order: the longest, and
     * among those the earliest row (then the first end in that row). */
    struct Best {
	int len = 0, row = -1, end = -1;
	bool Offer(int l, int i, int e) {
	    if (l > len || (l == len && l > 0 && i < row)) {
		len = l;
		row = i;
		end = e;
		return true;
	    }
	    return false;
	}
	Seed AsSeed(const Window &w) const {
	    if (len == 0) {
		return {w.alo, w.blo, 0};
	    }
	    return {row - len + 1, end - len + 1, len};
	}
    };

  private:
    bool Probe(const Window &w, int i, int most, long limit, int *len,
	    int *end, long *used);
    bool RunInWindow(const Window &w, int i, int most, int *len, int *end);
    bool RunInOrder(const Window &w, int i, int most, int *len, int *end);
    bool SearchRow(const Window &w, int i, int most, int *len, int *first,
	    SeedWay *way);
    bool ScanAutomaton(size_t most);
    bool ScanSorted();
    bool OrderEnds();
    bool Search(const Window &w, int bound, Seed *seed, SeedWay *way);
    struct Ahead {
	int len, row;
    };
    Ahead LookAhead(const Window &w, int from, int to, int floor);
    size_t AskedSlot(int state, int most) const;
    bool Recall(int i, int state, int most, int *len, int *end);
    void Remember(int state, int most, int i, int len, int end);
    void Settle(int i, int len, int end);
    int BlockMost(int i);

    const EncodedPair &p_;
    Interrupt *interrupt_;

    /*
     * For each row of a: the longest run of equal indexed elements of a
     * and b that ends there (runLen) and the first end of one in b, in
     * the smallest window searched so far that holds the row (runEnd -1:
     * none). rowState is the state of the automaton of b whose strings
     * hold the row's run of that length, or a state below it in the tree
     * of links: the runs of the states in between end outside that
     * window. The sorted layout keeps no states: the rank of the row's
     * runEnd is in the range of its run.
     */
    UnsetInts runLen_, runEnd_, rowState_;

    /* The longest runLen_ in each block of BLOCK rows (-1: to be found
     * again), so that a window's scan can pass over blocks that cannot
     * beat what it has. Settled runs only get shorter, so a block's entry
     * stays a bound until it is found again. */
    static constexpr int BLOCK = 64;
    /* Steps a row's probe may take before the row is asked of the ends. */
    static constexpr int PROBE_STEPS = 64;
    /* Steps left for longer probes before the ends are ordered. */
    long probeStore_ = 0;
    std::vector<int> blockMost_;

    /* The automaton of all of b, kept only for the scan, and the ends by
     * range, which take the automaton's tree of links after the scan and
     * order the ends when first needed. */
    SuffixAutomaton automaton_;
    EndIndex ends_;
    SeedLayout layout_ = LAYOUT_AUTOMATON;
    bool seeding_ = false;	/* Some element of a is indexed in b. */
    PrefixOrder sorted_;

    /*
     * The runs found for rows of the window being searched, by the state
     * and bound a row was asked with: another row asked with both gets
     * the same answer (copies of one passage) without a search of its
     * own. An open-addressing table of indexes into asked_, emptied slot
     * by slot for the next window.
     */
    struct Asked {
	int state, most;	/* The question ... */
	int len, end, found;	/* ... and its answer, found in that state. */
    };
    std::vector<Asked> asked_;
    std::vector<int> askedSlots_;
    void ForgetAsked();
};

#endif /* TAGSIFT_SEED_H */
