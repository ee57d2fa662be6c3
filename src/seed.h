/*
 * seed.h --
 *
 *	The seed search: in a window of two encoded sequences, the longest
 *	run of equal indexed elements, earliest in a and then in b. Four
 *	ways find it: the runs known from the whole-sequence scan and from
 *	earlier windows (the run memo), a probe of a row's first positions,
 *	the method's own row steps over the positions, and a suffix automaton
 *	of the window of b; a short policy picks between them per window.
 */

#ifndef TAGSIFT_SEED_H
#define TAGSIFT_SEED_H

#include "automaton.h"
#include "index.h"
#include "interrupt.h"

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
    WAY_PROBE,			/* A few positions of the open rows. */
    WAY_ROWS,			/* Searching the open rows. */
    WAY_AUTOMATON		/* An automaton of the window of b. */
};

/* How a row search ended. */
enum SearchEnd {
    SEARCH_DONE, SEARCH_OVER_BUDGET, SEARCH_STOPPED
};

class SeedSearch {
  public:
    SeedSearch(const EncodedPair &pair, Interrupt *interrupt)
	: p_(pair), interrupt_(interrupt) {}
    void SetInterrupt(Interrupt *interrupt) { interrupt_ = interrupt; }

    /* Learns the runs of every row from one pass of all of a through
     * the automaton of all of b. False when the host said stop. */
    bool ScanWhole();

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
    struct RowRange {
	int from, to;		/* Rows [from, to) of a. */
    };

    /*
     * The rows of the ranges, by the method's own steps or through an
     * automaton of the window of b. Each calls visit(i, run, end) for
     * every row: the longest run ending at row i since its range began,
     * and where it first ends in b; visit returns false to stop. No run
     * in the window is longer than cap, and a row that reaches it must
     * stop the search. AutomatonOver builds its automaton only when
     * build is set (else the last one built serves, for the same
     * window).
     */
    template <typename Visit>
    SearchEnd RowsOver(const Window &w, const std::vector<RowRange> &ranges,
	    long budget, int cap, Visit visit);
    template <typename Visit>
    bool AutomatonOver(const Window &w, const std::vector<RowRange> &ranges,
	    bool build, Visit visit);

  private:
    struct OpenRow {
	int row, most;		/* A row not settled, and a bound on it. */
    };

    bool FromRuns(const Window &w, int from, int to, int bound, Best *best,
	    SeedWay *way);
    bool Probe(const Window &w, int i, int most, int *len, int *end);
    bool SearchOpen(const Window &w, int bound, bool *built, Best *best,
	    SeedWay *way);
    void OpenRanges(const Window &w);
    void Settle(int i, int len, int end);
    int BlockMost(int i);

    const EncodedPair &p_;
    Interrupt *interrupt_;

    /* For each row of a: the longest run of equal indexed elements of a
     * and b that ends there (runLen) and the first end of one in b, in
     * the smallest window searched so far that holds the row. */
    std::vector<int> runLen_, runEnd_;

    /* The longest runLen_ in each block of BLOCK rows (-1: to be found
     * again), so that a window's scan can pass over blocks that cannot
     * beat what it has. Settled runs only get shorter, so a block's entry
     * stays a bound until it is found again. */
    static constexpr int BLOCK = 64;
    /* Rows in the first chunk of a window (Find). */
    static constexpr int FIRST_CHUNK = 64;
    /* Steps a row's probe may take before the row is left open. */
    static constexpr int PROBE_STEPS = 64;
    std::vector<int> blockMost_;

    /* RowsOver: per position of the window's part of b, the run length
     * and the row that set it (rows are numbered across windows, so
     * nothing needs clearing between them); one pair of arrays for even
     * rows and one for odd rows, so that a row can be visited in
     * ascending order while the row before it is read. */
    std::vector<int> stamp_[2], run_[2];
    int serial_ = 0;

    /* Find: the rows left open and the ranges of rows to search. */
    std::vector<OpenRow> open_;
    std::vector<RowRange> ranges_;

    SuffixAutomaton automaton_;
};

/*
 * Row i visits the positions of a[i] in the window, and a run ending at
 * (i, j) extends the one that ended at (i - 1, j - 1); a range starts
 * with no run behind it. The positions of a row are visited in ascending
 * order, so that a row whose run reaches cap stops at its first such end.
 * Gives up once more than budget positions were visited.
 */
template <typename Visit>
SearchEnd
SeedSearch::RowsOver(
    const Window &w,
    const std::vector<RowRange> &ranges,
    long budget,
    int cap,
    Visit visit)
{
    /* Scratch for the window's part of b: position j is slot j - blo. */
    size_t width = (size_t) (w.bhi - w.blo);
    /* A call numbers at most its rows plus a gap of 2 per range. */
    if (stamp_[0].size() < width
	    || (long) serial_ + 3L * p_.lena + 4 > INT_MAX) {
	for (int k = 0; k < 2; k++) {
	    stamp_[k].assign(std::max(width, stamp_[k].size()), -1);
	    run_[k].resize(stamp_[k].size());
	}
	serial_ = 0;
    }
    int *stamps[2] = {stamp_[0].data() - w.blo, stamp_[1].data() - w.blo};
    int *runs[2] = {run_[0].data() - w.blo, run_[1].data() - w.blo};
    const int *start = p_.positions->start.data();
    const int *pos = p_.positions->pos.data();
    long visits = 0;

    for (const RowRange &range : ranges) {
	int first = serial_ + 2;	/* Nothing was stamped first - 1. */
	serial_ = first + (range.to - range.from);
	for (int i = range.from; i < range.to; i++) {
	    int c = p_.wa[i];
	    int rowBest = 0, rowEnd = -1;
	    if (c >= 0) {
		int row = first + (i - range.from);
		const int *lo = std::lower_bound(pos + start[c],
			pos + start[c + 1], w.blo);
		const int *hi = std::lower_bound(lo, pos + start[c + 1], w.bhi);
		const int *prevStamp = stamps[(row - 1) & 1];
		const int *prevRun = runs[(row - 1) & 1];
		int *stamp = stamps[row & 1], *run = runs[row & 1];
		const int *q = lo;
		while (q < hi) {
		    int j = *q++;
		    int k = (j > w.blo && prevStamp[j - 1] == row - 1)
			    ? prevRun[j - 1] + 1 : 1;
		    stamp[j] = row;
		    run[j] = k;
		    if (k > rowBest) {
			rowBest = k;
			rowEnd = j;
			if (k >= cap) {
			    break;	/* The row, and the search, are decided. */
			}
		    }
		}
		visits += q - lo;
		if (visits > budget) {
		    return SEARCH_OVER_BUDGET;
		}
		if (Interrupted(interrupt_, 1 + (q - lo))) {
		    return SEARCH_STOPPED;
		}
	    }
	    if (!visit(i, rowBest, rowEnd)) {
		return SEARCH_DONE;
	    }
	}
    }
    return SEARCH_DONE;
}

/*
 * Scanning a range of a, the state reached at row i holds the longest run
 * ending there (since the range began), and its first end position is the
 * earliest such run in b.
 */
template <typename Visit>
bool
SeedSearch::AutomatonOver(
    const Window &w,
    const std::vector<RowRange> &ranges,
    bool build,
    Visit visit)
{
    if (build
	    && !automaton_.Build(p_.wb, w.blo, w.bhi, p_.nkeys, interrupt_)) {
	return false;
    }
    for (const RowRange &range : ranges) {
	int v = 0, l = 0;
	for (int i = range.from; i < range.to; i++) {
	    if ((i - range.from) % 4096 == 4095
		    && Interrupted(interrupt_, 4096)) {
		return false;
	    }
	    automaton_.Step(&v, &l, p_.wa[i]);
	    if (!visit(i, l, l > 0 ? automaton_.First(v) : -1)) {
		return true;
	    }
	}
    }
    return true;
}

#endif /* TAGSIFT_SEED_H */
