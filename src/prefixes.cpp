/*
 * prefixes.cpp --
 *
 *	The suffix sort (induced sorting, linear in the length), the common
 *	lengths of neighbours, and the walks over the order.
 */

#include "prefixes.h"

#include <cstdint>

namespace {

/* Iterations of a sorting loop between two questions to the host. */
enum { SORT_PIECE = 1 << 16 };

/*
 * Counts a loop's iterations and asks the host every SORT_PIECE of them;
 * Stopped stays true once the host said stop.
 */
struct SortWork {
    Interrupt *interrupt;
    long count;
    bool stopped;

    bool Step() {
	if (++count < SORT_PIECE) {
	    return false;
	}
	count = 0;
	stopped = stopped || Interrupted(interrupt, SORT_PIECE / 16);
	return stopped;
    }
};

/* The bucket of each symbol: its start (or its end) in the order. */
void
Buckets(
    const int *t,
    int n,
    int k,
    std::vector<int> *bucket,
    bool ends)
{
    std::vector<int> &b = *bucket;
    std::fill(b.begin(), b.end(), 0);
    for (int i = 0; i < n; i++) {
	b[(size_t) t[i]]++;
    }
    int sum = 0;
    for (int c = 0; c < k; c++) {
	sum += b[(size_t) c];
	b[(size_t) c] = ends ? sum : sum - b[(size_t) c];
    }
}

/*
 * Sorts the suffixes of t[0, n), whose symbols are below k and whose last
 * is a 0 found nowhere else, into sa. The suffixes are typed S (smaller
 * than the one after) or L; those of the leftmost S of each run of S are
 * sorted first, by a recursion on their names, and the others induced
 * from them. False when the host said stop.
 */
bool
SuffixSort(
    const int *t,
    int *sa,
    int n,
    int k,
    SortWork *work)
{
    if (n <= 1) {
	/* The end alone. */
	std::fill(sa, sa + n, 0);
	return true;
    }
    std::vector<uint8_t> s((size_t) n);	/* 1: type S. */
    std::vector<int> bucket((size_t) k);
    auto lms = [&](int i) { return i > 0 && s[(size_t) i] && !s[(size_t) i - 1]; };

    s[(size_t) n - 1] = 1;
    for (int i = n - 2; i >= 0; i--) {
	s[(size_t) i] = t[i] < t[i + 1] || (t[i] == t[i + 1] && s[(size_t) i + 1]);
    }
    auto induce = [&]() {
	Buckets(t, n, k, &bucket, false);
	for (int i = 0; i < n; i++) {
	    int j = sa[i] - 1;
	    if (sa[i] > 0 && !s[(size_t) j]) {
		sa[bucket[(size_t) t[j]]++] = j;
	    }
	    if (work->Step()) {
		return false;
	    }
	}
	Buckets(t, n, k, &bucket, true);
	for (int i = n - 1; i >= 0; i--) {
	    int j = sa[i] - 1;
	    if (sa[i] > 0 && s[(size_t) j]) {
		sa[--bucket[(size_t) t[j]]] = j;
	    }
	    if (work->Step()) {
		return false;
	    }
	}
	return true;
    };

    /* The leftmost S suffixes at the ends of their buckets, the rest
     * induced: that sorts them by their stretch up to the next one. */
    Buckets(t, n, k, &bucket, true);
    std::fill(sa, sa + n, -1);
    for (int i = 1; i < n; i++) {
	if (lms(i)) {
	    sa[--bucket[(size_t) t[i]]] = i;
	}
    }
    if (!induce()) {
	return false;
    }
    int n1 = 0;
    for (int i = 0; i < n; i++) {
	if (lms(sa[i])) {
	    sa[n1++] = sa[i];
	}
    }

    /* Names by those stretches, at sa[n1 + i / 2] (no two leftmost S
     * suffixes are neighbours). */
    std::fill(sa + n1, sa + n, -1);
    int names = 0, prev = -1;
    for (int i = 0; i < n1; i++) {
	int pos = sa[i];
	bool differ = false;
	for (int d = 0; d < n; d++) {
	    if (prev < 0 || t[pos + d] != t[prev + d]
		    || s[(size_t) (pos + d)] != s[(size_t) (prev + d)]) {
		differ = true;
		break;
	    }
	    if (d > 0 && (lms(pos + d) || lms(prev + d))) {
		break;
	    }
	}
	if (differ) {
	    names++;
	    prev = pos;
	}
	sa[n1 + pos / 2] = names - 1;
	if (work->Step()) {
	    return false;
	}
    }
    for (int i = n - 1, j = n - 1; i >= n1; i--) {
	if (sa[i] >= 0) {
	    sa[j--] = sa[i];
	}
    }

    /* The leftmost S suffixes sorted, by their names' suffixes. */
    int *t1 = sa + n - n1;
    if (names < n1) {
	if (!SuffixSort(t1, sa, n1, names, work)) {
	    return false;
	}
    } else {
	for (int i = 0; i < n1; i++) {
	    sa[t1[i]] = i;
	}
    }
    for (int i = 1, j = 0; i < n; i++) {
	if (lms(i)) {
	    t1[j++] = i;
	}
    }
    for (int i = 0; i < n1; i++) {
	sa[i] = t1[sa[i]];
    }
    std::fill(sa + n1, sa + n, -1);
    Buckets(t, n, k, &bucket, true);
    for (int i = n1 - 1; i >= 0; i--) {
	int j = sa[i];
	sa[i] = -1;
	sa[--bucket[(size_t) t[j]]] = j;
    }
    return induce();
}

} /* namespace */

void
PrefixOrder::Release()
{
    ReleaseScan();
    std::vector<int>().swap(rank_);
    size_ = 0;
    std::vector<int>().swap(start_);
    std::vector<uint16_t>().swap(lcp_);
    std::vector<std::pair<int, int>>().swap(longLcp_);
    std::vector<std::vector<int>>().swap(mins_);
    ends_.Clear();
}

void
PrefixOrder::ReleaseScan()
{
    std::vector<int>().swap(order_);
}

bool
PrefixOrder::Build(
    const int *sym,
    int n,
    int nsym,
    Interrupt *interrupt)
{
    SortWork work = {interrupt, 0, false};

    Release();
    sym_ = sym;
    n_ = n;

    /*
     * The sequence reversed, each symbol moved up by 2: a break is 1 and
     * the end 0, below every symbol, so that a stretch that meets either
     * sorts before every longer one.
     */
    int breaks = 0;
    {
	std::vector<int> text((size_t) n + 1);
	for (int t = 0; t < n; t++) {
	    int x = sym[n - 1 - t];
	    text[(size_t) t] = (x < 0) ? 1 : x + 2;
	    breaks += (x < 0);
	}
	text[(size_t) n] = 0;
	order_.resize((size_t) n + 1);
	if (!SuffixSort(text.data(), order_.data(), n + 1, nsym + 2, &work)) {
	    return false;
	}
    }
    /* The end, then the breaks, sort first: the rest are the ranks. */
    size_ = n - breaks;
    for (int k = 0; k < size_; k++) {
	order_[(size_t) k] = n - 1 - order_[(size_t) (k + 1 + breaks)];
    }
    order_.resize((size_t) size_);
    if (Interrupted(interrupt, n / 4)) {
	return false;
    }
    {
	std::vector<int> values(order_);
	if (!ends_.Build(&values, (size_t) n, interrupt)) {
	    return false;
	}
    }

    rank_.assign((size_t) n, -1);
    start_.assign((size_t) nsym + 1, 0);
    for (int k = 0; k < size_; k++) {
	rank_[(size_t) order_[(size_t) k]] = k;
	start_[(size_t) sym[order_[(size_t) k]] + 1]++;
    }
    for (int c = 0; c < nsym; c++) {
	start_[(size_t) c + 1] += start_[(size_t) c];
    }
    if (Interrupted(interrupt, n / 4)) {
	return false;
    }

    /*
     * The common lengths, position by position from the end of the
     * sequence (the start of the sorted text): the length at a position
     * is at least that at the one after it, less one.
     */
    lcp_.assign((size_t) size_ + 1, 0);
    int h = 0;
    for (int p = n - 1; p >= 0; p--) {
	if (work.Step()) {
	    return false;
	}
	int k = rank_[(size_t) p];
	if (k <= 0) {
	    h = 0;
	    continue;
	}
	int q = order_[(size_t) k - 1];
	while (h <= p && h <= q && sym[p - h] >= 0 && sym[p - h] == sym[q - h]) {
	    h++;
	}
	lcp_[(size_t) k] = (uint16_t) std::min(h, (int) LONG_LCP);
	if (h >= LONG_LCP) {
	    longLcp_.push_back({k, h});
	}
	if (h > 0) {
	    h--;
	}
    }
    std::sort(longLcp_.begin(), longLcp_.end());
    for (int level = -1; LevelSize(level) > FAN; level++) {
	long size = LevelSize(level);
	std::vector<int> m((size_t) (size + FAN - 1) / FAN);
	for (long k = 0; k < size; k++) {
	    int x = Value(level, k);
	    m[(size_t) k / FAN] = (k % FAN == 0) ? x : std::min(m[(size_t) k / FAN], x);
	}
	mins_.push_back(std::move(m));
    }
    return !Interrupted(interrupt, n / 4);
}

void
PrefixOrder::Step(
    Node *v,
    int c) const
{
    if (c < 0) {
	*v = Root();
	return;
    }
    for (;;) {
	if (v->len == 0) {
	    int s = start_[(size_t) c], e = start_[(size_t) c + 1];
	    *v = (s < e) ? Node{s, e, 1} : Root();
	    return;
	}
	if (v->hi - v->lo == 1) {
	    /* One end: the stretch goes on only as the sequence does. */
	    int p = order_[(size_t) v->lo];
	    if (p + 1 < n_ && sym_[p + 1] == c) {
		int q = rank_[(size_t) p + 1];
		*v = {q, q + 1, v->len + 1};
		return;
	    }
	} else {
	    /* The ranks of c are sorted by the rank of the position before
	     * (-1: a break or none): those in [lo, hi) follow the stretch. */
	    auto before = [this](int k) {
		int p = order_[(size_t) k];
		return (p > 0) ? rank_[(size_t) p - 1] : -1;
	    };
	    int lo = start_[(size_t) c], hi = start_[(size_t) c + 1];
	    while (lo < hi) {
		int mid = lo + (hi - lo) / 2;
		if (before(mid) < v->lo) {
		    lo = mid + 1;
		} else {
		    hi = mid;
		}
	    }
	    int x = lo;
	    hi = start_[(size_t) c + 1];
	    while (lo < hi) {
		int mid = lo + (hi - lo) / 2;
		if (before(mid) < v->hi) {
		    lo = mid + 1;
		} else {
		    hi = mid;
		}
	    }
	    if (x < lo) {
		*v = {x, lo, v->len + 1};
		return;
	    }
	}
	int shorter = ShorterLen(*v);
	*v = (shorter == 0) ? Root() : At(v->lo, shorter);
    }
}

int
PrefixOrder::FirstEnd(
    const Node &v) const
{
    if (v.hi - v.lo <= 128) {
	return *std::min_element(&order_[(size_t) v.lo],
		&order_[0] + v.hi);
    }
    return ends_.FirstFrom((size_t) v.lo, (size_t) v.hi, 0);
}

/* A common length of LONG_LCP or more, found by its rank. */
int
PrefixOrder::LongLcp(
    long k) const
{
    auto at = std::lower_bound(longLcp_.begin(), longLcp_.end(),
	    std::make_pair((int) k, 0));
    return at->second;
}

/* The largest rank x at most k with lcp_[x] below len: up the minima
 * until a block holds one, then down to the last one in it. */
int
PrefixOrder::Left(
    int k,
    int len) const
{
    if (len == 1) {
	return SymbolBlock(k).first;
    }
    int level = -1;
    long x = k;
    for (;;) {
	long stop = x & ~(long) (FAN - 1);
	if (level < 0 && len <= LONG_LCP) {
	    /* A length stored as LONG_LCP is at least that. */
	    while (x >= stop && lcp_[(size_t) x] >= len) {
		x--;
	    }
	} else {
	    while (x >= stop && Value(level, x) >= len) {
		x--;
	    }
	}
	if (x >= stop) {
	    break;
	}
	x = (stop >> FAN_BITS) - 1;
	level++;
	if (x < 0 || level >= (int) mins_.size()) {
	    return 0;		/* lcp_[0] is 0: not reached. */
	}
    }
    for (; level >= 0; level--) {
	x = std::min((x << FAN_BITS) + FAN - 1, LevelSize(level - 1) - 1);
	while (Value(level - 1, x) >= len) {
	    x--;
	}
    }
    return (int) x;
}

/* Likewise the smallest rank above k with lcp_[x] below len. */
int
PrefixOrder::Right(
    int k,
    int len) const
{
    if (len == 1) {
	return SymbolBlock(k).second;
    }
    int level = -1;
    long x = (long) k + 1;
    for (;;) {
	long stop = std::min((x | (FAN - 1)) + 1, LevelSize(level));
	if (level < 0 && len <= LONG_LCP) {
	    while (x < stop && lcp_[(size_t) x] >= len) {
		x++;
	    }
	} else {
	    while (x < stop && Value(level, x) >= len) {
		x++;
	    }
	}
	if (x < stop) {
	    break;
	}
	x = ((stop - 1) >> FAN_BITS) + 1;
	level++;
	if (level >= (int) mins_.size() || x >= LevelSize(level)) {
	    return size_;	/* lcp_[size_] is 0: not reached. */
	}
    }
    for (; level >= 0; level--) {
	x <<= FAN_BITS;
	while (Value(level - 1, x) >= len) {
	    x++;
	}
    }
    return (int) x;
}

/* The ranks of the symbol that ends at rank k: the stretches of length 1
 * need no search of the common lengths. */
std::pair<int, int>
PrefixOrder::SymbolBlock(
    int k) const
{
    auto next = std::upper_bound(start_.begin(), start_.end(), k);
    return {next[-1], *next};
}
