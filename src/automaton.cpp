/*
 * automaton.cpp --
 *
 *	Building the suffix automaton: states made while the sequence is
 *	read, with clones where the classes of stretches split.
 */

#include "automaton.h"

#include <algorithm>

bool
SuffixAutomaton::Build(
    const int *sym,
    int from,
    int to,
    int nsym,
    Interrupt *interrupt,
    std::vector<int> *lastAt,
    size_t most)
{
    /* Only the symbols that are not breaks make states: at most two
     * each. */
    size_t breaks = 0;
    over_ = false;
    for (int p = from; p < to; p++) {
	breaks += (unsigned) sym[p] >> 31;
    }
    size_t n = (size_t) (to - from) - breaks;

    states_.clear();
    states_.reserve(2 * n + 1);
    extra_.clear();
    if (rootNext_.size() < (size_t) nsym) {
	rootNext_.assign((size_t) nsym, -1);
    }
    for (int c : rootSyms_) {
	rootNext_[c] = -1;
    }
    rootSyms_.clear();
    /* Only states with two or more transitions use the table, and it
     * grows as needed: start small, so as not to touch memory for it. */
    size_t cap = 64;
    while (cap < n / 8) {
	cap *= 2;
    }
    InitTable(cap);

    NewState(0, -1, -1);
    if (lastAt != nullptr) {
	lastAt->resize((size_t) (to - from));
    }
    int last = 0;
    int *lastOut = (lastAt != nullptr) ? lastAt->data() - from : nullptr;
    for (int p = from; p < to;) {
	for (int stop = std::min(to, p + 4096); p < stop; p++) {
	    int c = sym[p];
	    if (c < 0) {
		last = 0;
	    } else {
		last = Extend(last, c, p);
	    }
	    if (lastOut != nullptr) {
		lastOut[p] = (c < 0) ? -1 : last;
	    }
	}
	if ((p - from) % 4096 == 0) {
	    /* Over once past most, or once on course for half as much
	     * again: text that makes that many states and transitions from
	     * its start makes them throughout. */
	    size_t bytes = states_.size() * sizeof(State)
		    + extra_.size() * (sizeof(Edge) + 2 * sizeof(int));
	    over_ = bytes > most || (double) bytes * (to - from)
		    > 1.5 * (double) most * (p - from);
	    if (over_ || Interrupted(interrupt, 4096)) {
		return false;
	    }
	}
    }
    return true;
}

void
SuffixAutomaton::Release()
{
    std::vector<State>().swap(states_);
    ReleaseTransitions();
}

void
SuffixAutomaton::ReleaseTransitions()
{
    std::vector<Edge>().swap(extra_);
    std::vector<int>().swap(rootNext_);
    std::vector<int>().swap(rootSyms_);
    std::vector<int>().swap(slots_);
    mask_ = 0;
    shift_ = 64;
}

void
SuffixAutomaton::InitTable(
    size_t cap)
{
    slots_.assign(cap, -1);
    mask_ = cap - 1;
    shift_ = 64;
    for (size_t c = cap; c > 1; c >>= 1) {
	shift_--;
    }
}

/* Points the existing transition (s, c) at to. */
void
SuffixAutomaton::SetNext(
    int s,
    int c,
    int to)
{
    if (s == 0) {
	rootNext_[c] = to;
	return;
    }
    State &st = states_[s];
    if (st.sym == c) {
	st.to = to;
    } else {
	extra_[slots_[Probe(s, c)]].to = to;
    }
}

inline void
SuffixAutomaton::AddEdge(
    int s,
    int c,
    int to)
{
    if (s == 0) {
	/* Listed first: a build cut short by a failed allocation must
	 * leave no root transition that the next build does not clear. */
	rootSyms_.push_back(c);
	rootNext_[c] = to;
	return;
    }
    State &st = states_[s];
    if (st.sym < 0) {
	st.sym = c;
	st.to = to;
	return;
    }
    AddMore(s, c, to);
}

/* A further transition of a state that has its first. */
void
SuffixAutomaton::AddMore(
    int s,
    int c,
    int to)
{
    State &st = states_[s];
    if (4 * (extra_.size() + 1) > 3 * slots_.size()) {
	InitTable(2 * slots_.size());
	for (size_t e = 0; e < extra_.size(); e++) {
	    Put(extra_[e].from, extra_[e].sym, (int) e);
	}
    }
    int e = (int) extra_.size();
    extra_.push_back({s, c, to, st.more});
    st.more = e;
    Put(s, c, e);
}

void
SuffixAutomaton::Put(
    int s,
    int c,
    int e)
{
    slots_[Probe(s, c)] = e;
}

inline int
SuffixAutomaton::NewState(
    int len,
    int link,
    int first)
{
    states_.push_back({len, link, first, -1, -1, -1});
    return (int) states_.size() - 1;
}

int
SuffixAutomaton::Clone(
    int q,
    int len)
{
    int clone = NewState(len, states_[q].link, states_[q].first);
    states_[clone].sym = states_[q].sym;
    states_[clone].to = states_[q].to;
    for (int e = states_[q].more; e >= 0; e = extra_[e].next) {
	AddEdge(clone, extra_[e].sym, extra_[e].to);
    }
    return clone;
}

/* Points the c-transitions to q of p and its suffixes at clone. */
void
SuffixAutomaton::Redirect(
    int p,
    int c,
    int q,
    int clone)
{
    for (; p >= 0 && Next(p, c) == q; p = states_[p].link) {
	SetNext(p, c, clone);
    }
}

/*
 * Appends symbol c at position pos to the run whose longest suffix
 * state is last; returns the new last state. Runs after the first
 * start again from the root, so that a state may already exist.
 */
int
SuffixAutomaton::Extend(
    int last,
    int c,
    int pos)
{
    int q = Next(last, c);
    if (q >= 0) {
	if (states_[q].len == states_[last].len + 1) {
	    return q;
	}
	int clone = Clone(q, states_[last].len + 1);
	Redirect(last, c, q, clone);
	states_[q].link = clone;
	return clone;
    }
    int cur = NewState(states_[last].len + 1, 0, pos);
    int p = last;
    while (p >= 0 && Next(p, c) < 0) {
	AddEdge(p, c, cur);
	p = states_[p].link;
    }
    if (p >= 0) {
	q = Next(p, c);
	if (states_[p].len + 1 == states_[q].len) {
	    states_[cur].link = q;
	} else {
	    int clone = Clone(q, states_[p].len + 1);
	    Redirect(p, c, q, clone);
	    states_[q].link = clone;
	    states_[cur].link = clone;
	}
    }
    return cur;
}
