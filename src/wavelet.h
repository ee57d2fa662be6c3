/*
 * wavelet.h --
 *
 *	A wavelet matrix over a sequence of positions: for a range of the
 *	sequence, its smallest value at or after a position and its largest
 *	value before one, each in time logarithmic in the largest value.
 */

#ifndef TAGSIFT_WAVELET_H
#define TAGSIFT_WAVELET_H

#include "interrupt.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class WaveletMatrix {
  public:
    /*
     * Builds the matrix of values, which are at least 0 and below limit;
     * values is used up (left in some order). False when the host said
     * stop.
     */
    bool Build(std::vector<int> *values, size_t limit, Interrupt *interrupt);
    void Clear();

    /* The smallest value in [lo, hi) at or after from; -1: none. */
    int FirstFrom(size_t lo, size_t hi, int from) const;
    /* The largest value in [lo, hi) below below; -1: none. */
    int LastBelow(size_t lo, size_t hi, int below) const;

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

    int levels_ = 0;
    size_t size_ = 0, words_ = 0;
    std::vector<uint64_t> bits_;	/* Level by level. */
    std::vector<uint32_t> ranks_;	/* Ones before each word. */
    std::vector<uint32_t> zeros_;	/* By level. */
};

#endif /* TAGSIFT_WAVELET_H */
