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

#include <cstdint>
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
    int Next(size_t s, size_t e, int level, int prefix, bool tight,
	    int x) const;
    int Prev(size_t s, size_t e, int level, int prefix, bool tight,
	    int x) const;
    size_t Ones(int level, size_t p) const {
	const uint64_t *w = &bits_[(size_t) level * words_];
	const uint32_t *r = &ranks_[(size_t) level * (words_ + 1)];
	size_t k = p / 64, b = p % 64;
	return r[k] + (b ? Count(w[k] & ((~(uint64_t) 0) >> (64 - b))) : 0);
    }
    /* The bits set in x (without asking the processor for an instruction
     * that not every x86-64 has). */
    static size_t Count(uint64_t x) {
	x -= (x >> 1) & 0x5555555555555555ULL;
	x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
	x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
	return (size_t) ((x * 0x0101010101010101ULL) >> 56);
    }

    bool built_ = false;
    std::vector<int> len_, link_;	/* By state. */
    std::vector<int> lo_, hi_;		/* By state: its ends' range. */
    int levels_ = 0;
    size_t size_ = 0, words_ = 0;
    std::vector<uint64_t> bits_;	/* Level by level. */
    std::vector<uint32_t> ranks_;	/* Ones before each word. */
    std::vector<uint32_t> zeros_;	/* By level. */
};

#endif /* TAGSIFT_ENDS_H */
