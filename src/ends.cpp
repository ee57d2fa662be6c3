/*
 * ends.cpp --
 *
 *	Ordering the positions by the tree of suffix links, and the wavelet
 *	matrix over that order.
 */

#include "ends.h"

#include <algorithm>

void
EndIndex::Clear()
{
    built_ = false;
    // Swapping with an empty vector releases the storage, which clear() alone would keep.
    std::vector<int>().swap(len_);
    std::vector<int>().swap(link_);
    std::vector<int>().swap(lo_);
    std::vector<int>().swap(hi_);
    ends_.Clear();
}

bool
EndIndex::TakeLinks(
    const SuffixAutomaton &automaton,
    Interrupt *interrupt)
{
    size_t states = (size_t) automaton.StateCount();

    // Any earlier order is dropped here, and Build must come after this, as it reads its state
    // count from len_ and the tree from link_.
    Clear();
    len_.resize(states);
    link_.resize(states);
    return InPieces(interrupt, states, INTERRUPT_STRIDE,
	    [&](size_t from, size_t to) {
		for (size_t v = from; v < to; v++) {
		    len_[v] = automaton.Len((int) v);
		    link_[v] = automaton.Link((int) v);
		}
	    });
}

bool
EndIndex::Build(
    const std::vector<int> &last,
    Interrupt *interrupt)
{
    int states = (int) len_.size();

    /* The tree of links as lists of children, and each state's own ends. */
    std::vector<int> first((size_t) states + 1, 0), child((size_t) states);
    // A counting sort of states by their link. State 0 is the root and has no link, so it is
    // skipped. After the prefix sums, x's children are child[first[x], first[x+1]).
    for (int v = 1; v < states; v++) {
	first[(size_t) link_[v] + 1]++;
    }
    for (int v = 0; v < states; v++) {
	first[(size_t) v + 1] += first[v];
    }
    {
	std::vector<int> fill(first.begin(), first.end() - 1);
	for (int v = 1; v < states; v++) {
	    child[(size_t) fill[link_[v]]++] = v;
	}
    }
    std::vector<int> own((size_t) states, 0);
    size_t ends = 0;
    // Break positions (-1) are skipped, so ends can be less than last.size().
    for (int v : last) {
	if (v >= 0) {
	    own[v]++;
	    ends++;
	}
    }
    if (Interrupted(interrupt, (long) last.size() + states)) {
	return false;
    }

    /* Pre-order: a state's ends, then those of the states below it. */
    lo_.resize((size_t) states);
    hi_.resize((size_t) states);
    std::vector<int> stack;
    stack.push_back(0);
    int at = 0;
    // The entry -1-x is pushed before x's children, so it pops after all of them, and at then
    // closes hi_[x]. For example, with links 1→0 and 2→1 and last {1,-1,2}, the walk gives state 1
    // [0,2) and state 2 [1,2).
    while (!stack.empty()) {
	int x = stack.back();
	stack.pop_back();
	if (x < 0) {
	    hi_[-1 - x] = at;
	    continue;
	}
	lo_[x] = at;
	at += own[x];
	stack.push_back(-1 - x);
	for (int k = first[x]; k < first[(size_t) x + 1]; k++) {
	    stack.push_back(child[k]);
	}
    }
    std::vector<int>().swap(child);
    std::vector<int>().swap(first);

    std::vector<int> order(ends);
    // own is reused as each state's write cursor from lo_. Because p rises, each state's own ends
    // land in ascending order; for the example, order is {0,2}.
    for (int v = 0; v < states; v++) {
	own[v] = lo_[v];
    }
    for (size_t p = 0; p < last.size(); p++) {
	if (last[p] >= 0) {
	    order[(size_t) own[last[p]]++] = (int) p;
	}
    }
    std::vector<int>().swap(own);
    if (Interrupted(interrupt, (long) ends + states)) {
	return false;
    }

    if (!ends_.Build(&order, last.size(), interrupt)) {
	return false;
    }
    built_ = true;
    return true;
}

int
EndIndex::FirstFrom(
    int v,
    int from) const
{
    // This is only meaningful after Build, since lo_ and hi_ are empty until then.
    return ends_.FirstFrom((size_t) lo_[v], (size_t) hi_[v], from);
}

int
EndIndex::LastBelow(
    int v,
    int below) const
{
    return ends_.LastBelow((size_t) lo_[v], (size_t) hi_[v], below);
}
