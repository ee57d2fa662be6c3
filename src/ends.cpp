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
    std::vector<int>().swap(len_);
    std::vector<int>().swap(link_);
    std::vector<int>().swap(lo_);
    std::vector<int>().swap(hi_);
    std::vector<uint64_t>().swap(bits_);
    std::vector<uint32_t>().swap(ranks_);
    std::vector<uint32_t>().swap(zeros_);
}

bool
EndIndex::TakeLinks(
    const SuffixAutomaton &automaton,
    Interrupt *interrupt)
{
    size_t states = (size_t) automaton.StateCount();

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

    std::vector<int> order(ends), other(ends);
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

    /* The wavelet matrix: level by level from the top bit, the values
     * with a 0 there first, each part in the order it had. */
    levels_ = 1;
    while (levels_ < 31 && ((size_t) 1 << levels_) < last.size()) {
	levels_++;
    }
    size_ = ends;
    words_ = ends / 64 + 1;
    bits_.assign((size_t) levels_ * words_, 0);
    ranks_.assign((size_t) levels_ * (words_ + 1), 0);
    zeros_.assign((size_t) levels_, 0);
    for (int level = 0; level < levels_; level++) {
	int shift = levels_ - 1 - level;
	uint64_t *w = &bits_[(size_t) level * words_];
	uint32_t *r = &ranks_[(size_t) level * (words_ + 1)];
	size_t zeros = 0;
	for (size_t k = 0; k < ends; k++) {
	    if ((order[k] >> shift) & 1) {
		w[k / 64] |= (uint64_t) 1 << (k % 64);
	    } else {
		zeros++;
	    }
	}
	for (size_t k = 0; k < words_; k++) {
	    r[k + 1] = r[k] + (uint32_t) Count(w[k]);
	}
	zeros_[level] = (uint32_t) zeros;
	size_t z = 0, o = zeros;
	for (size_t k = 0; k < ends; k++) {
	    if ((order[k] >> shift) & 1) {
		other[o++] = order[k];
	    } else {
		other[z++] = order[k];
	    }
	}
	order.swap(other);
	if (Interrupted(interrupt, (long) ends)) {
	    return false;
	}
    }
    built_ = true;
    return true;
}

/*
 * The smallest value in [s, e) of this level's part that is at least x
 * (tight: the values here share x's bits above this level) or, not
 * tight, the smallest at all; prefix holds the bits taken so far.
 */
int
EndIndex::Next(
    size_t s,
    size_t e,
    int level,
    int prefix,
    bool tight,
    int x) const
{
    if (s >= e) {
	return -1;
    }
    if (level == levels_) {
	return prefix;
    }
    size_t os = Ones(level, s), oe = Ones(level, e), z = zeros_[level];
    int bit = tight ? (x >> (levels_ - 1 - level)) & 1 : 0;
    if (bit == 0) {
	int r = Next(s - os, e - oe, level + 1, prefix << 1, tight, x);
	if (r >= 0) {
	    return r;
	}
    }
    return Next(z + os, z + oe, level + 1, (prefix << 1) | 1,
	    tight && bit == 1, x);
}

/* Likewise the largest value at most x. */
int
EndIndex::Prev(
    size_t s,
    size_t e,
    int level,
    int prefix,
    bool tight,
    int x) const
{
    if (s >= e) {
	return -1;
    }
    if (level == levels_) {
	return prefix;
    }
    size_t os = Ones(level, s), oe = Ones(level, e), z = zeros_[level];
    int bit = tight ? (x >> (levels_ - 1 - level)) & 1 : 1;
    if (bit == 1) {
	int r = Prev(z + os, z + oe, level + 1, (prefix << 1) | 1, tight, x);
	if (r >= 0) {
	    return r;
	}
    }
    return Prev(s - os, e - oe, level + 1, prefix << 1, tight && bit == 0,
	    x);
}

int
EndIndex::FirstFrom(
    int v,
    int from) const
{
    from = std::max(from, 0);
    if (levels_ < 31 && from >= (1 << levels_)) {
	return -1;
    }
    return Next((size_t) lo_[v], (size_t) hi_[v], 0, 0, true, from);
}

int
EndIndex::LastBelow(
    int v,
    int below) const
{
    if (below <= 0) {
	return -1;
    }
    int x = below - 1;
    if (levels_ < 31 && x >= (1 << levels_)) {
	x = (1 << levels_) - 1;
    }
    return Prev((size_t) lo_[v], (size_t) hi_[v], 0, 0, true, x);
}
