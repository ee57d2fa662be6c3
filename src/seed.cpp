/*
 * seed.cpp --
 *
 *	The run memo and the policy of the seed search.
 *
 *	One scan of all of a through a suffix automaton of all of b gives,
 *	for every row, the longest run ending there and where it first ends
 *	in b; most windows' seeds can be read off that, or off the searches
 *	of the windows they were cut from. A row whose run known lies
 *	outside the window, and could still beat the best so far, is first
 *	probed: its first positions in the window, in order, each run counted
 *	back, settle it when one reaches the row's bound. Else the ends of
 *	its strings are asked by range, state by state down the tree of
 *	links from the one that held its run, each state in logarithmic time;
 *	a state whose strings end nowhere in the window ends nowhere in the
 *	windows cut from it either, so no row asks a state twice. No window
 *	can hold a longer seed than the window it was cut from, so a search
 *	stops as soon as it meets that length: a window whose seed lies early
 *	costs in proportion to where.
 */

#include "seed.h"


/*
 * On text of random short tokens, none of them frequent, the automaton
 * of b takes some fifty bytes for each position of b (states,
 * transitions and their table), the sorted positions about sixteen; on
 * real pages, whose white space and common tags are popular and whose
 * passages repeat, the automaton is a fraction of that and much faster to
 * build and to scan with. It may take 12 bytes per element of both
 * sequences, what matching leaves of the 24 it may use beside its
 * arguments; for two texts, whose limit is per byte (30 per byte of one
 * text, of which their cuts, codes and runs take some 32 per token of
 * both), also 8 bytes per byte of both. One that grows past that gives
 * way to the sorted layout.
 */
size_t
SeedSearch::AutomatonBudget(
    const EncodedPair &pair)
{
    size_t most = 12 * ((size_t) pair.lena + (size_t) pair.lenb) + 65536;
    if (pair.a.Text() != nullptr && pair.b.Text() != nullptr) {
	most = std::max(most, 8 * ((size_t) pair.a.Cuts()[pair.lena]
		+ (size_t) pair.b.Cuts()[pair.lenb]));
    }
    return most;
}

bool
SeedSearch::ScanWhole(
    SeedLayout layout,
    size_t most)
{
    ends_.Clear();
    automaton_.Release();
    sorted_.Release();
    /* Where no element of a is indexed in b (white space against white
     * space, say), no window holds a seed: nothing to learn or keep. */
    seeding_ = false;
    for (int i = 0; i < p_.lena && !seeding_; i++) {
	seeding_ = p_.wa[i] >= 0;
    }
    if (!seeding_) {
	return true;
    }
    if (layout == LAYOUT_AUTOMATON) {
	layout_ = LAYOUT_AUTOMATON;
	if (ScanAutomaton(most)) {
	    return true;
	}
	if (!automaton_.Over()) {
	    return false;
	}
	automaton_.Release();
    }
    layout_ = LAYOUT_SORTED;
    return ScanSorted();
}

/*
 * The runs from the sorted positions. Only the ranks of the positions,
 * the common lengths and the ends by range stay for the windows.
 */
bool
SeedSearch::ScanSorted()
{
    if (!sorted_.Build(p_.wb, p_.lenb, p_.nkeys, interrupt_)) {
	return false;
    }
    /* A row's state is its run's end, whose rank is in the range of the
     * run: no array of states. */
    UnsetInts().swap(rowState_);
    runLen_.resize((size_t) p_.lena);
    runEnd_.resize((size_t) p_.lena);
    probeStore_ = p_.lenb;
    PrefixOrder::Node v = sorted_.Root();
    const int *firstPos = p_.positions->pos.data();
    for (int i = 0; i < p_.lena; i++) {
	if (i % 1024 == 1023 && Interrupted(interrupt_, 4096)) {
	    return false;
	}
	sorted_.Step(&v, p_.wa[i]);
	runLen_[i] = v.len;
	/* A run of one element first ends where the element first stands. */
	runEnd_[i] = (v.len > 1) ? sorted_.FirstEnd(v)
		: (v.len == 1) ? firstPos[p_.positions->start[p_.wa[i]]] : -1;
    }
    sorted_.ReleaseScan();
    blockMost_.assign((size_t) (p_.lena + BLOCK - 1) / BLOCK, -1);
    return true;
}

bool
SeedSearch::ScanAutomaton(
    size_t most)
{
    if (!automaton_.Build(p_.wb, 0, p_.lenb, p_.nkeys, interrupt_, nullptr,
	    most)) {
	return false;
    }
    /* Each filled by the scan. */
    runLen_.resize((size_t) p_.lena);
    rowState_.resize((size_t) p_.lena);
    probeStore_ = p_.lenb;
    int v = 0, l = 0;
    int *runLen = runLen_.data(), *rowState = rowState_.data();
    for (int from = 0; from < p_.lena; from += 4096) {
	if (from > 0 && Interrupted(interrupt_, 4096)) {
	    return false;
	}
	for (int i = from, to = std::min(p_.lena, from + 4096); i < to; i++) {
	    automaton_.Step(&v, &l, p_.wa[i]);
	    runLen[i] = l;
	    rowState[i] = v;
	}
    }
    /*
     * The scan has what the automaton knew of a; from here on only its
     * tree of links is asked, a sixth of its size on text of random
     * words. Its transitions go first, and the runs' first ends are read
     * off the states after that, so that neither array is held beside
     * all of it.
     */
    automaton_.ReleaseTransitions();
    runEnd_.resize((size_t) p_.lena);
    if (!InPieces(interrupt_, (size_t) p_.lena, INTERRUPT_STRIDE,
		    [&](size_t from, size_t to) {
			for (size_t i = from; i < to; i++) {
			    runEnd_[i] = (runLen_[i] > 0)
				    ? automaton_.First(rowState_[i]) : -1;
			}
		    })) {
	return false;
    }
    bool taken = ends_.TakeLinks(automaton_, interrupt_);
    automaton_.Release();
    if (!taken) {
	return false;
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
 * Row i's longest run inside the window (at most most long, which keeps
 * it inside the window's rows) and its first end, by trying the row's
 * positions in the window in ascending order, each run counted back from
 * its end: the first that reaches most decides. Gives up (false) after
 * limit steps, counted back or forward; *used says how many it took.
 */
bool
SeedSearch::Probe(
    const Window &w,
    int i,
    int most,
    long limit,
    int *len,
    int *end,
    long *used)
{
    int c = p_.wa[i];
    const int *pos = p_.positions->pos.data();
    const int *last = pos + p_.positions->start[c + 1];
    const int *q = std::lower_bound(pos + p_.positions->start[c], last,
	    w.blo);
    int bestLen = 0, bestEnd = -1;
    long steps = 0;

    *used = 0;
    for (; q < last && *q < w.bhi; q++) {
	int j = *q;
	int cap = std::min(most, j - w.blo + 1);
	int r = 1;
	if (++steps > limit) {
	    *used = limit;
	    return false;
	}
	while (r < cap && p_.wa[i - r] >= 0 && p_.wa[i - r] == p_.wb[j - r]) {
	    r++;
	    if (++steps > limit) {
		*used = limit;
		return false;
	    }
	}
	if (r > bestLen) {
	    bestLen = r;
	    bestEnd = j;
	    if (r == most) {
		break;
	    }
	}
    }
    *len = bestLen;
    *end = bestEnd;
    *used = steps;
    return true;
}

/*
 * Orders the ends of the automaton's states. That needs the state each
 * position of b ends in, which the build of the automaton gives: most
 * computations never ask, so rather than hold that beside the automaton
 * and the runs through the scan, the automaton is built again here (the
 * same states, as the build is the same), with its links taken anew.
 * False when the host said stop.
 */
bool
SeedSearch::OrderEnds()
{
    std::vector<int> last;
    ends_.Clear();
    bool built = automaton_.Build(p_.wb, 0, p_.lenb, p_.nkeys, interrupt_,
	    &last);
    automaton_.ReleaseTransitions();
    built = built && ends_.TakeLinks(automaton_, interrupt_);
    automaton_.Release();
    return built && ends_.Build(last, interrupt_);
}

/*
 * Row i's longest run inside the window, at most most long, and its first
 * end. The states from rowState_ down the tree of links hold the row's
 * strings from the longest down; the first state with an end in the
 * window late enough for one of its lengths holds the run. Its length is
 * found exactly even where it cannot beat the best so far: the run then
 * serves the windows cut from this one until its end is cut off. False
 * when the host said stop.
 */
bool
SeedSearch::RunInWindow(
    const Window &w,
    int i,
    int most,
    int *len,
    int *end)
{
    if (layout_ == LAYOUT_SORTED) {
	return RunInOrder(w, i, most, len, end);
    }
    if (!ends_.Built() && !OrderEnds()) {
	return false;
    }
    int u = rowState_[i];
    while (u > 0) {
	int lo = ends_.Len(ends_.Link(u)), hi = std::min(ends_.Len(u), most);
	if (hi > lo) {
	    int p = ends_.LastBelow(u, w.bhi);
	    int l = (p < 0) ? 0 : std::min(hi, p - w.blo + 1);
	    if (Interrupted(interrupt_, 64)) {
		return false;
	    }
	    if (l > lo) {
		*len = l;
		*end = ends_.FirstFrom(u, w.blo + l - 1);
		return true;
	    }
	}
	u = ends_.Link(u);
	rowState_[i] = u;
    }
    *len = 0;
    *end = -1;
    return true;
}

/*
 * Likewise in the sorted layout: the ranges of the row's stretch of
 * length most and of its shorter suffixes, one range for all the lengths
 * above the next shorter range's, from the longest down.
 */
bool
SeedSearch::RunInOrder(
    const Window &w,
    int i,
    int most,
    int *len,
    int *end)
{
    int hi = most, rank = sorted_.RankOf(runEnd_[i]);
    while (hi > 0) {
	PrefixOrder::Node v = sorted_.At(rank, hi);
	int lo = sorted_.ShorterLen(v);
	int p = sorted_.LastBelow(v, w.bhi);
	int l = (p < 0) ? 0 : std::min(hi, p - w.blo + 1);
	if (Interrupted(interrupt_, 64)) {
	    return false;
	}
	if (l > lo) {
	    *len = l;
	    *end = sorted_.FirstFrom(v, w.blo + l - 1);
	    return true;
	}
	hi = lo;
    }
    *len = 0;
    *end = -1;
    return true;
}

/* Empties the table of questions asked in a window. */
void
SeedSearch::ForgetAsked()
{
    /* Latest first: the slots an entry's search passes hold only entries
     * placed before it, so each is still found where it is. */
    for (size_t e = asked_.size(); e-- > 0;) {
	askedSlots_[AskedSlot(asked_[e].state, asked_[e].most)] = -1;
    }
    asked_.clear();
}

/* The slot of the question (state, most) in the table, or of the empty
 * one it would take. */
size_t
SeedSearch::AskedSlot(
    int state,
    int most) const
{
    size_t mask = askedSlots_.size() - 1;
    uint64_t key = ((uint64_t) (uint32_t) state << 32) | (uint32_t) most;
    size_t k = (size_t) ((key * 0x9E3779B97F4A7C15ULL) >> 24) & mask;
    while (askedSlots_[k] >= 0) {
	const Asked &a = asked_[(size_t) askedSlots_[k]];
	if (a.state == state && a.most == most) {
	    break;
	}
	k = (k + 1) & mask;
    }
    return k;
}

/*
 * Row i's run as a row of this window asked with the same state and bound
 * found it (the same state and bound give the same run): false when none
 * did. The row's state moves to where the answer was found.
 */
bool
SeedSearch::Recall(
    int i,
    int state,
    int most,
    int *len,
    int *end)
{
    if (asked_.empty()) {
	return false;
    }
    int k = askedSlots_[AskedSlot(state, most)];
    if (k < 0) {
	return false;
    }
    const Asked &a = asked_[(size_t) k];
    *len = a.len;
    *end = a.end;
    if (layout_ == LAYOUT_AUTOMATON) {
	rowState_[i] = a.found;
    }
    return true;
}

/* Keeps the answer for a row asked with state and most. */
void
SeedSearch::Remember(
    int state,
    int most,
    int i,
    int len,
    int end)
{
    if (askedSlots_.empty()) {
	askedSlots_.assign(64, -1);
    }
    if (2 * (asked_.size() + 1) > askedSlots_.size()) {
	/* Twice the room, every entry placed again. */
	askedSlots_.assign(2 * askedSlots_.size(), -1);
	for (size_t e = 0; e < asked_.size(); e++) {
	    askedSlots_[AskedSlot(asked_[e].state, asked_[e].most)] = (int) e;
	}
    }
    size_t k = AskedSlot(state, most);
    int found = (layout_ == LAYOUT_AUTOMATON) ? rowState_[i] : state;
    asked_.push_back({state, most, len, end, found});
    askedSlots_[k] = (int) asked_.size() - 1;
}

/*
 * The longest run in the window among the rows [from, to) whose runs
 * known lie in it (the earliest of them), if longer than floor; at
 * {0, to} when there is none.
 */
SeedSearch::Ahead
SeedSearch::LookAhead(
    const Window &w,
    int from,
    int to,
    int floor)
{
    Ahead found = {0, to};
    const int *runLen = runLen_.data();
    Interrupted(interrupt_, (to - from) / 8);
    for (int i = from; i < to; i++) {
	int most = std::max(floor, found.len);
	if (i % BLOCK == 0 && i + BLOCK <= to && BlockMost(i) <= most) {
	    i += BLOCK - 1;
	    continue;
	}
	int l = runLen[i], end = runEnd_[i];
	if (l > most && l <= i - w.alo + 1 && end >= 0 && end < w.bhi
		&& end - l + 1 >= w.blo) {
	    found = {l, i};
	}
    }
    return found;
}

/*
 * Row i's longest run inside the window, at most most long, and its first
 * end, by a probe or else by the ends. Until the automaton's ends are
 * ordered, which costs some hundred steps a position of b, a row may
 * probe further, from a store of steps as large as b: a few rows need
 * not order them. False when the host said stop.
 */
bool
SeedSearch::SearchRow(
    const Window &w,
    int i,
    int most,
    int *len,
    int *first,
    SeedWay *way)
{
    long used;
    bool probed = Probe(w, i, most, PROBE_STEPS, len, first, &used);
    if (!probed && layout_ == LAYOUT_AUTOMATON && !ends_.Built()
	    && probeStore_ > 0) {
	probed = Probe(w, i, most, probeStore_, len, first, &used);
	probeStore_ -= used;
	if (Interrupted(interrupt_, used / 8)) {
	    return false;
	}
    }
    if (probed) {
	*way = std::max(*way, WAY_PROBE);
	return true;
    }
    *way = WAY_ENDS;
    return RunInWindow(w, i, most, len, first);
}

/*
 * The rows of the window in ascending order: a row can only beat the
 * best so far with a longer run, and a block of rows whose runs known
 * are no longer is passed over. A seed as long as the bound ends the
 * search, as no later row can beat it. A row's run is at most one longer
 * than the row's before it, and exactly that when the element after the
 * first end of that run matches: so the rows along a seed cost a step
 * each. Before a row whose run known lies outside the window is searched,
 * the rows ahead are looked over (further each time in one window) for a
 * run known inside it that is longer than the row's can be.
 */
bool
SeedSearch::Find(
    const Window &w,
    int bound,
    Seed *seed,
    SeedWay *way)
{
    /* Forgotten on every way out, a failed allocation's too: a later
     * window must not take the answers of this one. */
    struct Forget {
	SeedSearch *s;
	~Forget() { s->ForgetAsked(); }
    } forget = {this};
    return Search(w, bound, seed, way);
}

bool
SeedSearch::Search(
    const Window &w,
    int bound,
    Seed *seed,
    SeedWay *way)
{
    Best best;
    const int *runLen = runLen_.data();
    /* The last row whose run in this window is known exactly. */
    int prevRow = -2, prevLen = 0, prevEnd = -1;
    /* The longest run known ahead, and how far the next look goes. */
    Ahead ahead = {0, -1};
    long reach = 256;

    bound = std::min(bound, std::min(w.ahi - w.alo, w.bhi - w.blo));
    if (!seeding_) {
	bound = 0;
    }
    *way = (bound > 0) ? WAY_SCAN : WAY_BOUNDED;
    for (int i = w.alo; i < w.ahi && best.len < bound; i++) {
	if (i % BLOCK == 0) {
	    if (Interrupted(interrupt_, BLOCK / 8)) {
		return false;
	    }
	    if (i + BLOCK <= w.ahi && BlockMost(i) <= best.len) {
		i += BLOCK - 1;
		continue;
	    }
	}
	/* To the next row of this block that could beat the best. */
	int stop = std::min(w.ahi, i - i % BLOCK + BLOCK);
	while (i < stop && runLen[i] <= best.len) {
	    i++;
	}
	if (i == stop) {
	    i--;
	    continue;
	}
	int l = runLen[i];
	int span = i - w.alo + 1;
	int end = runEnd_[i];
	if (l <= span && end >= 0 && end < w.bhi && end - l + 1 >= w.blo) {
	    best.Offer(l, i, end);
	    prevRow = i;
	    prevLen = l;
	    prevEnd = end;
	    continue;
	}
	int most = std::min(l, span), len, first;
	if (prevRow == i - 1) {
	    most = std::min(most, prevLen + 1);
	}
	if (most <= best.len) {
	    continue;
	}
	bool extends = prevRow == i - 1 && prevLen + 1 == most
		&& prevEnd + 1 < w.bhi && p_.wa[i] >= 0
		&& p_.wa[i] == p_.wb[prevEnd + 1];
	/* In the sorted layout, the end of the row's run: with most it
	 * names the stretch b[end - most + 1, end] the row asks about. */
	int state = (layout_ == LAYOUT_AUTOMATON) ? rowState_[i] : runEnd_[i];
	if (extends) {
	    len = most;
	    first = prevEnd + 1;
	} else if (Recall(i, state, most, &len, &first)) {
	    /* Known from a copy of the row. */
	} else {
	    /* A longer run known just ahead makes this row's search moot. */
	    if (ahead.row <= i) {
		ahead = LookAhead(w, i + 1, std::min<long>(w.ahi, i + 1 + reach),
			best.len);
		reach *= 2;
	    }
	    if (most < ahead.len) {
		continue;
	    }
	    if (!SearchRow(w, i, most, &len, &first, way)) {
		return false;
	    }
	    Remember(state, most, i, len, first);
	}
	Settle(i, len, first);
	if (first >= 0) {
	    best.Offer(len, i, first);
	    prevRow = i;
	    prevLen = len;
	    prevEnd = first;
	}
    }
    *seed = best.AsSeed(w);
    return true;
}
