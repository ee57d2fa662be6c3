/*
 * prefixes.h --
 *
 *	The positions of a symbol sequence sorted by the stretch that ends
 *	at each, read backwards: the stretches that end somewhere in the
 *	sequence are then ranges of that order, one stretch's range inside
 *	that of each of its suffixes. It answers what a suffix automaton of
 *	the sequence answers (the longest stretch ending at each position of
 *	another sequence that this one holds, and where the strings of a
 *	class end, by range) in a few bytes per position.
 */

#ifndef TAGSIFT_PREFIXES_H
#define TAGSIFT_PREFIXES_H

#include "interrupt.h"
#include "wavelet.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

/*
 * Sorted by a suffix sort of the sequence reversed, in which a negative
 * symbol (a break) ends the stretch. Positions holding a break take no
 * rank. Beside the order: for each rank the length that the stretches
 * ending at it and at the rank before have in common (lcp), with minima
 * of blocks of it, so that the range of a stretch is found from any rank
 * in it; and a wavelet matrix over the order for the ends in a range.
 */
class PrefixOrder {
  public:
    /* The stretches of length len that end at the ranks [lo, hi): one
     * stretch, or for len 0 the empty one, whose range is all. */
    struct Node {
	int lo, hi, len;
    };

    /* Sorts the positions of sym[0, n), whose symbols are below nsym.
     * False when the host said stop. */
    bool Build(const int *sym, int n, int nsym, Interrupt *interrupt);
    /* The rank of position p of the sequence (-1: a break). */
    int RankOf(int p) const { return rank_[(size_t) p]; }
    /* Gives back what only Step and FirstEnd read. */
    void ReleaseScan();
    void Release();

    Node Root() const { return {0, size_, 0}; }
    /* Reads one more symbol of a scanned sequence: v goes from the longest
     * stretch that ends with what was read before and that the sequence
     * holds to the one with c too. Until ReleaseScan. */
    void Step(Node *v, int c) const;
    /* The first position at which the stretch of v ends. Until
     * ReleaseScan. */
    int FirstEnd(const Node &v) const;

    /* The range of the stretch of length len (at least 1) that ends at
     * rank k (rank k ending a stretch at least that long). */
    Node At(int k, int len) const {
	return {Left(k, len), Right(k, len), len};
    }
    /* The longest suffix of v's stretch whose range is larger. */
    int ShorterLen(const Node &v) const {
	return std::max(Lcp(v.lo), Lcp(v.hi));
    }
    /* The smallest end in v at or after from; the largest before below;
     * -1: none. */
    int FirstFrom(const Node &v, int from) const {
	return ends_.FirstFrom((size_t) v.lo, (size_t) v.hi, from);
    }
    int LastBelow(const Node &v, int below) const {
	return ends_.LastBelow((size_t) v.lo, (size_t) v.hi, below);
    }

  private:
    static constexpr int FAN_BITS = 4, FAN = 1 << FAN_BITS;
    int Left(int k, int len) const;
    std::pair<int, int> SymbolBlock(int k) const;
    int Right(int k, int len) const;
    int Lcp(long k) const {
	int v = lcp_[(size_t) k];
	return (v < LONG_LCP) ? v : LongLcp(k);
    }
    int LongLcp(long k) const;
    int Value(int level, long x) const {
	return level < 0 ? Lcp(x) : mins_[(size_t) level][(size_t) x];
    }
    long LevelSize(int level) const {
	return (long) (level < 0 ? lcp_.size() : mins_[(size_t) level].size());
    }

    const int *sym_ = nullptr;
    int n_ = 0;
    int size_ = 0;			/* Positions that take a rank. */
    std::vector<int> order_;		/* Rank -> position. */
    std::vector<int> rank_;		/* Position -> rank; -1: a break. */
    std::vector<int> start_;		/* Symbol -> its first rank. */
    /* The common lengths: size_ + 1, 0 at both ends; from LONG_LCP up
     * in longLcp_, by rank. */
    static constexpr int LONG_LCP = 0xFFFF;
    std::vector<uint16_t> lcp_;
    std::vector<std::pair<int, int>> longLcp_;
    /* Minima of lcp_ by blocks of FAN, then of those by FAN, and so
     * on. */
    std::vector<std::vector<int>> mins_;
    WaveletMatrix ends_;
};

#endif /* TAGSIFT_PREFIXES_H */
