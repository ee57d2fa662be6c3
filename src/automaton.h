/*
 * automaton.h --
 *
 *	A suffix automaton over symbol sequences, which finds for each
 *	position of one sequence the longest stretch ending there that the
 *	other holds, in time linear in both.
 */

#ifndef TAGSIFT_AUTOMATON_H
#define TAGSIFT_AUTOMATON_H

#include "interrupt.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/*
 * A suffix automaton of the runs of a symbol sequence between its
 * negative symbols (breaks): it accepts exactly the stretches of the
 * sequence that hold no break. Each state keeps the first position (of
 * the sequence) at which its strings end. The root's transitions are an
 * array by symbol. Another state holds its first transition itself; most
 * states have one, and a scan along a run of the sequence then reads
 * states made one after the other. Further transitions live in an
 * open-addressing table keyed by (state, symbol) and are chained per
 * state, so that a clone can copy them.
 */
class SuffixAutomaton {
  public:
    /* Builds the automaton of sym[from, to), whose symbols are below
     * nsym. Returns false when the host said stop, or when the automaton
     * grew past most bytes (Over; either way it is then of no use until
     * built again). With last, also the state that each position ends in
     * as the longest string of its run (-1 for a break), at
     * last[p - from]. */
    bool Build(const int *sym, int from, int to, int nsym,
	    Interrupt *interrupt, std::vector<int> *last = nullptr,
	    size_t most = SIZE_MAX);
    bool Over() const { return over_; }

    /*
     * Reads one more symbol of the scanned sequence: (v, l) goes from the
     * longest suffix accepted before it to the one accepted with it.
     */
    void Step(int *v, int *l, int c) const {
	if (c < 0) {
	    *v = 0;
	    *l = 0;
	    return;
	}
	for (;;) {
	    int to = Next(*v, c);
	    if (to >= 0) {
		*v = to;
		(*l)++;
		return;
	    }
	    if (*v == 0) {
		*l = 0;
		return;
	    }
	    *v = states_[*v].link;
	    *l = states_[*v].len;
	}
    }

    /* The first position at which the strings of state v end. */
    int First(int v) const { return states_[v].first; }
    /* The states (the root is 0), the longest string of each, and the
     * state of its longest proper suffix in another class (the root's:
     * -1). */
    int StateCount() const { return (int) states_.size(); }
    /* Gives back the automaton's memory; Build makes it again. After
     * ReleaseTransitions only the states may be asked (Len, Link,
     * First). */
    void Release();
    void ReleaseTransitions();
    int Len(int v) const { return states_[v].len; }
    int Link(int v) const { return states_[v].link; }

  private:
    struct State {
	int len, link, first;
	int sym, to;		/* First transition; sym < 0: none. */
	int more;		/* Further ones, chained in extra_; or -1. */
    };
    struct Edge {
	int from, sym, to, next;
    };
    static uint64_t TableKey(int s, int c) {
	return ((uint64_t) (uint32_t) s << 32) | (uint32_t) c;
    }
    size_t Slot(uint64_t key) const {
	return (size_t) ((key * 0x9E3779B97F4A7C15ULL) >> shift_);
    }

    /* The slot of (s, c) in the table, or of the empty one it would take.
     * A slot holds only the index of its edge (-1: empty), which holds
     * the key: 4 bytes a slot rather than 12. */
    size_t Probe(int s, int c) const {
	size_t k = Slot(TableKey(s, c));
	for (;;) {
	    int e = slots_[k];
	    if (e < 0 || (extra_[e].from == s && extra_[e].sym == c)) {
		return k;
	    }
	    k = (k + 1) & mask_;
	}
    }

    int Next(int s, int c) const {
	if (s == 0) {
	    return rootNext_[c];
	}
	const State &st = states_[s];
	if (st.sym == c) {
	    return st.to;
	}
	if (st.more < 0) {
	    return -1;
	}
	int e = slots_[Probe(s, c)];
	return (e < 0) ? -1 : extra_[e].to;
    }

    void InitTable(size_t cap);
    void SetNext(int s, int c, int to);
    void AddEdge(int s, int c, int to);
    void AddMore(int s, int c, int to);
    void Put(int s, int c, int e);
    int NewState(int len, int link, int first);
    int Clone(int q, int len);
    void Redirect(int p, int c, int q, int clone);
    int Extend(int last, int c, int pos);

    std::vector<State> states_;
    std::vector<Edge> extra_;
    /* The root's transitions, by symbol, and the symbols that have one:
     * every other state's search ends there. */
    std::vector<int> rootNext_, rootSyms_;
    std::vector<int> slots_;
    size_t mask_ = 0;
    int shift_ = 64;
    bool over_ = false;
};

#endif /* TAGSIFT_AUTOMATON_H */
