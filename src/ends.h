/*
 * ends.h --
 *
 *	Where the strings of a suffix automaton's states end, by range: for
 *	a state and a stretch of the sequence, its first end at or after a
 *	position and its last end before one, each in time logarithmic in
 *	the sequence. The seed search asks it for a row's longest run inside
 *	a window when the run known for the row lies outside it.
 */

#ifndef TAGSIFT_ENDS_H
#define TAGSIFT_ENDS_H

#include "automaton.h"
#include "interrupt.h"
#include "wavelet.h"

#include <vector>

/*
 * The positions of the sequence ordered by the state each ends as the
 * longest string of its run, in the pre-order of the tree of suffix
 * links: then the ends of a state's strings, which are those of the
 * states below it in that tree, stand together, at [lo, hi). A wavelet
 * matrix over that order answers the range questions.
 */
class EndIndex {
  public:
    /* Takes the tree of links from the automaton, which may then go.
     * False when the host said stop. */
    bool TakeLinks(const SuffixAutomaton &automaton, Interrupt *interrupt);
    /* Orders the ends: last holds the state each position of the
     * sequence ended in when the automaton was built (-1 for a break).
     * False when the host said stop. */
    bool Build(const std::vector<int> &last, Interrupt *interrupt);
    bool Built() const { return built_; }
    void Clear();

    int Len(int v) const { return len_[v]; }
    int Link(int v) const { return link_[v]; }
    /* The smallest end of state v's strings at or after from; -1: none. */
    int FirstFrom(int v, int from) const;
    /* The largest end of state v's strings before below; -1: none. */
    int LastBelow(int v, int below) const;

  private:
    bool built_ = false;
    std::vector<int> len_, link_;	/* By state. */
    std::vector<int> lo_, hi_;		/* By state: its ends' range. */
    WaveletMatrix ends_;		/* Over the positions in that order. */
};

#endif /* TAGSIFT_ENDS_H */
