/*
 * wavelet.cpp --
 *
 *	Building the wavelet matrix level by level, and the range searches.
 */

#include "wavelet.h"

void
WaveletMatrix::Clear()
{
    levels_ = 0;
    size_ = 0;
    words_ = 0;
    std::vector<uint64_t>().swap(bits_);
    std::vector<uint32_t>().swap(ranks_);
    std::vector<uint32_t>().swap(zeros_);
}

bool
WaveletMatrix::Build(
    std::vector<int> *values,
    size_t limit,
    Interrupt *interrupt)
{
    std::vector<int> &order = *values;
    size_t n = order.size();

    Clear();
    std::vector<int> other(n);
    /* Level by level from the top bit, the values with a 0 there first,
     * each part in the order it had. */
    levels_ = 1;
    while (levels_ < 31 && ((size_t) 1 << levels_) < limit) {
	levels_++;
    }
    size_ = n;
    words_ = n / 64 + 1;
    bits_.assign((size_t) levels_ * words_, 0);
    ranks_.assign((size_t) levels_ * (words_ + 1), 0);
    zeros_.assign((size_t) levels_, 0);
    for (int level = 0; level < levels_; level++) {
	int shift = levels_ - 1 - level;
	uint64_t *w = &bits_[(size_t) level * words_];
	uint32_t *r = &ranks_[(size_t) level * (words_ + 1)];
	size_t zeros = 0;
	for (size_t k = 0; k < n; k++) {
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
	for (size_t k = 0; k < n; k++) {
	    if ((order[k] >> shift) & 1) {
		other[o++] = order[k];
	    } else {
		other[z++] = order[k];
	    }
	}
	order.swap(other);
	if (Interrupted(interrupt, (long) n)) {
	    return false;
	}
    }
    return true;
}

/*
 * The smallest value in [s, e) of this level's part that is at least x
 * (tight: the values here share x's bits above this level) or, not
 * tight, the smallest at all; prefix holds the bits taken so far.
 */
int
WaveletMatrix::Next(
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
WaveletMatrix::Prev(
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
WaveletMatrix::FirstFrom(
    size_t lo,
    size_t hi,
    int from) const
{
    if (from < 0) {
	from = 0;
    }
    if (levels_ == 0 || (levels_ < 31 && from >= (1 << levels_))) {
	return -1;
    }
    return Next(lo, hi, 0, 0, true, from);
}

int
WaveletMatrix::LastBelow(
    size_t lo,
    size_t hi,
    int below) const
{
    if (below <= 0 || levels_ == 0) {
	return -1;
    }
    int x = below - 1;
    if (levels_ < 31 && x >= (1 << levels_)) {
	x = (1 << levels_) - 1;
    }
    return Prev(lo, hi, 0, 0, true, x);
}
