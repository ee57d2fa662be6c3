/*
 * seed.cpp --
 *
 *	The run memo and the policy of the seed search.
 *
 *	One scan of all of a through a suffix automaton of all of b gives,
 *	for every row, the longest run ending there and where it first ends
 *	in b; most windows' seeds can be read off that, or off the searches
 *	of the windows they were cut from. A row this leaves open is first
 *	probed: its first positions in the window, in order, each run counted
 *	back, settle it when one reaches the row's bound. The rows still open
 *	are searched, each from as far back as its run can reach: by the row
 *	steps, and when those visit too many positions, through an automaton
 *	of the window of b, which is linear in the window. No window can hold
 *	a longer seed than the window it was cut from, so a search stops as
 *	soon as it meets that length; and the rows are taken in chunks, so
 *	that a window whose seed lies early costs in proportion to where.
 */

#include "seed.h"

bool
SeedSearch::ScanWhole()
{
    if (!automaton_.Build(p_.wb, 0, p_.lenb, p_.nkeys, interrupt_)) {
	return false;
    }
    runLen_.resize((size_t) p_.lena);
    runEnd_.resize((size_t) p_.lena);
    int v = 0, l = 0;
    for (int i = 0; i < p_.lena; i++) {
	if (i % 4096 == 4095 && Interrupted(interrupt_, 4096)) {
	    return false;
	}
	automaton_.Step(&v, &l, p_.wa[i]);
	runLen_[i] = l;
	runEnd_[i] = (l > 0) ? automaton_.First(v) : -1;
    }
    blockMost_.assign((size_t) (p_.lena + BLOCK - 1) / BLOCK, -1);
    return true;
}

/*
 * Records that in the window being searched row i's longest run is len
 * long and first ends at end in b. That holds for every window inside
 * this one too, and the windows searched later that hold row i all lie
 * inside this one (the rows of two windows are nested or apart), so it
 * replaces what the row had.
 */
void
SeedSearch::Settle(
    int i,
    int len,
    int end)
{
    int &most = blockMost_[(size_t) i / BLOCK];
    if (most >= 0 && len > most) {
	most = len;
    } else if (len < runLen_[i] && runLen_[i] == most) {
	most = -1;		/* Found again when next needed. */
    }
    runLen_[i] = len;
    runEnd_[i] = end;
}

/* The longest run known in the block of rows that holds row i. */
int
SeedSearch::BlockMost(
    int i)
{
    int &most = blockMost_[(size_t) i / BLOCK];
    if (most < 0) {
	int from = i - i % BLOCK, to = std::min(from + BLOCK, p_.lena);
	most = *std::max_element(&runLen_[from], &runLen_[0] + to);
    }
    return most;
}

/*
 * What the runs known tell of the rows [from, to) of a window. Inside
 * the window a row's run is cut at alo and blo, so the row's best here is
 * at most min(runLen, i - alo + 1), and exactly runLen, first reached at
 * runEnd, when the run lies in the window: the row is settled. Returns
 * true when these rows need no search (the others cannot beat the best);
 * else leaves in open_ the rows that still might, with their bounds. The
 * best of the settled ones joins best.
 */
bool
SeedSearch::FromRuns(
    const Window &w,
    int from,
    int to,
    int bound,
    Best *best,
    SeedWay *way)
{
    open_.clear();
    for (int i = from, ask = from; i < to; i++) {
	/*
	 * A block whose rows all have runs no longer than the best passes:
	 * its rows come after the best, so they can neither beat it nor tie
	 * with it earlier. The host is asked at block starts, some 4096
	 * rows apart.
	 */
	if (i % BLOCK == 0) {
	    if (i >= ask) {
		if (Interrupted(interrupt_, std::min(4096, to - i))) {
		    return false;
		}
		ask = i + 4096;
	    }
	    if (i + BLOCK <= to && BlockMost(i) <= best->len) {
		i += BLOCK - 1;
		continue;
	    }
	}
	int l = runLen_[i];
	if (l == 0) {
	    continue;
	}
	int span = i - w.alo + 1;
	int end = runEnd_[i];
	if (l <= span && end < w.bhi && end - l + 1 >= w.blo) {
	    if (best->Offer(l, i, end) && best->len >= bound) {
		break;
	    }
	} else if (std::min(l, span) > best->len) {
	    int most = std::min(l, span), len, end;
	    if (Probe(w, i, most, &len, &end)) {
		*way = std::max(*way, WAY_PROBE);
		Settle(i, len, end);
		if (best->Offer(len, i, end) && best->len >= bound) {
		    break;
		}
		continue;
	    }
	    /* Rows behind the best that do not beat it now never will. */
	    open_.push_back({i, most});
	}
    }
    size_t keep = 0;
    for (const OpenRow &o : open_) {
	if (o.most > best->len || (o.most == best->len && o.row < best->row)) {
	    open_[keep++] = o;
	}
    }
    open_.resize(keep);
    return open_.empty();
}

/*
 * Row i's longest run inside the window (at most most long, which keeps
 * it inside the window's rows) and its first end, by trying the row's
 * positions in the window in ascending order, each run counted back from
 * its end: the first that reaches most decides. Gives up (false) after a
 * few steps, leaving the row to the searches.
 */
bool
SeedSearch::Probe(
    const Window &w,
    int i,
    int most,
    int *len,
    int *end)
{
    int c = p_.wa[i];
    const int *pos = p_.positions->pos.data();
    const int *last = pos + p_.positions->start[c + 1];
    const int *q = std::lower_bound(pos + p_.positions->start[c], last,
	    w.blo);
    int bestLen = 0, bestEnd = -1, steps = 0;

    for (; q < last && *q < w.bhi; q++) {
	int j = *q;
	int cap = std::min(most, j - w.blo + 1);
	int r = 1;
	while (r < cap && p_.wa[i - r] >= 0 && p_.wa[i - r] == p_.wb[j - r]) {
	    r++;
	}
	if (r > bestLen) {
	    bestLen = r;
	    bestEnd = j;
	    if (r == most) {
		break;
	    }
	}
	steps += r + 1;
	if (steps > PROBE_STEPS) {
	    return false;
	}
    }
    *len = bestLen;
    *end = bestEnd;
    return true;
}

/* The ranges to search: each open row from as far back as its run can
 * reach, which makes its result exact (not those of the rows before it
 * in the same range). */
void
SeedSearch::OpenRanges(
    const Window &w)
{
    ranges_.clear();
    for (const OpenRow &o : open_) {
	RowRange r = {std::max(w.alo, o.row - o.most + 1), o.row + 1};
	while (!ranges_.empty() && r.from <= ranges_.back().to) {
	    r.from = std::min(r.from, ranges_.back().from);
	    ranges_.pop_back();
	}
	ranges_.push_back(r);
    }
}

/*
 * Searches the rows left open (open_), each from as far back as its run
 * can reach. Rows cost a binary search each and the positions they visit;
 * the automaton a few hash-table operations per element of the window's
 * part of b and about one per row. Rows first, unless they are far more
 * than the columns, and the automaton once the rows visited several times
 * as many positions as there are rows and columns; once built for the
 * window, the automaton serves the rest of it. False when the host said stop.
 */
bool
SeedSearch::SearchOpen(
    const Window &w,
    int bound,
    bool *built,
    Best *best,
    SeedWay *way)
{
    OpenRanges(w);
    size_t next = 0;
    auto visit = [&](int i, int len, int end) {
	while (next < open_.size() && open_[next].row < i) {
	    next++;
	}
	if (next == open_.size() || open_[next].row != i) {
	    return true;
	}
	Settle(i, len, end);
	best->Offer(len, i, end);
	return best->len < bound || i < best->row;
    };

    long rows = 0;
    for (const RowRange &range : ranges_) {
	rows += range.to - range.from;
    }
    long columns = w.bhi - w.blo;
    SearchEnd end = SEARCH_OVER_BUDGET;
    if (!*built && rows <= 4 * columns) {
	end = RowsOver(w, ranges_, 8 * (rows + columns) + 256, bound, visit);
	*way = std::max(*way, WAY_ROWS);
    }
    if (end == SEARCH_OVER_BUDGET) {
	next = 0;
	end = AutomatonOver(w, ranges_, !*built, visit) ? SEARCH_DONE
		: SEARCH_STOPPED;
	*built = true;
	*way = WAY_AUTOMATON;
    }
    return end != SEARCH_STOPPED;
}

/*
 * The window's rows are taken in chunks that double in size: the runs
 * known settle a chunk's rows or leave them open, and its open rows are
 * searched before the next chunk is looked at. A seed as long as the
 * bound ends the search, as no later row can beat it; so a window whose
 * seed lies early costs in proportion to where it lies, not to its
 * length.
 */
bool
SeedSearch::Find(
    const Window &w,
    int bound,
    Seed *seed,
    SeedWay *way)
{
    Best best;
    bool built = false;

    bound = std::min(bound, std::min(w.ahi - w.alo, w.bhi - w.blo));
    *way = WAY_BOUNDED;
    if (bound > 0) {
	*way = WAY_SCAN;
	long chunk = FIRST_CHUNK;
	for (int from = w.alo; from < w.ahi && best.len < bound;
		chunk *= 2) {
	    int to = (int) std::min<long>(w.ahi, from + chunk);
	    bool settled = FromRuns(w, from, to, bound, &best, way);
	    if (interrupt_ != nullptr && interrupt_->stopped) {
		return false;
	    }
	    if (!settled && !SearchOpen(w, bound, &built, &best, way)) {
		return false;
	    }
	    from = to;
	}
    }
    *seed = best.AsSeed(w);
    return true;
}
