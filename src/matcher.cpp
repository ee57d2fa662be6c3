/*
 * matcher.cpp --
 *
 *	The sequence matcher: the index of the second sequence, the longest
 *	matching block of a window, the list of matching blocks and the edit
 *	opcodes read off it. Elements are compared by their string forms,
 *	byte for byte.
 *
 *	The results are those of the reference matcher (reference.cpp), which
 *	follows the method's definition literally; this one gets them faster:
 *
 *	- Each computation numbers the distinct elements once. The rows of
 *	  the seed search then compare integers, and the record's index is
 *	  checked once per computation instead of once per window.
 *	- The seed of a window is the longest run of equal indexed elements
 *	  inside it (earliest in a, then in b). One scan of all of a through a
 *	  suffix automaton of all of b gives, for every row, the longest run
 *	  ending there and where it first ends in b; most windows' seeds can
 *	  be read off that scan, or off the searches of the windows they were
 *	  cut from (SeedFromScan).
 *	- The rows that this leaves open are searched, each from as far back
 *	  as its run can reach: by the method's own steps over flat arrays
 *	  (RowsOver), and when the rows visit too many positions, through a
 *	  suffix automaton of the window of b (AutomatonOver), which is linear
 *	  in the window.
 *	- No window can hold a longer seed than the window it was cut from,
 *	  so a search stops as soon as it meets that length.
 */

#include "tagsift.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

/*
 * Empties both index tables, releasing every positions value that b2j
 * owns. cached_b is left to the caller.
 */
void
ClearIndex(
    TagsiftInfo *info)
{
    Tcl_HashSearch search;

    Tcl_DeleteHashTable(info->popular);
    Tcl_InitHashTable(info->popular, TCL_STRING_KEYS);

    for (Tcl_HashEntry *e = Tcl_FirstHashEntry(info->b2j, &search);
	    e != NULL; e = Tcl_NextHashEntry(&search)) {
	Tcl_DecrRefCount((Tcl_Obj *) Tcl_GetHashValue(e));
    }
    Tcl_DeleteHashTable(info->b2j);
    Tcl_InitHashTable(info->b2j, TCL_STRING_KEYS);
}

/*
 * Whether the record's index describes the sequence whose string form is
 * bstr (blen bytes, compared whole: a string form may hold NUL bytes).
 */
int
IndexIsFor(
    TagsiftInfo *info,
    const char *bstr,
    int blen)
{
    return info->cached_b != NULL && info->cached_b_length == blen
	    && memcmp(info->cached_b, bstr, (size_t) blen) == 0;
}

/* Keeps a copy of the string form of the sequence being indexed. */
void
RememberIndexed(
    TagsiftInfo *info,
    const char *bstr,
    int blen)
{
    if (info->cached_b != NULL) {
	Tcl_Free(info->cached_b);
    }
    info->cached_b = Tcl_Alloc((unsigned) blen + 1);
    memcpy(info->cached_b, bstr, (size_t) blen);
    info->cached_b[blen] = '\0';
    info->cached_b_length = blen;
}

/*
 * Whether an element's string form holds a NUL byte (Tcl itself writes
 * U+0000 as two bytes, but C code can make such strings). The index's
 * string keys would end at the NUL and take different elements for the
 * same, so such an element is never indexed: it opens no seed and joins a
 * block only by the widening, which compares whole strings.
 */
int
HasNulByte(
    Tcl_Obj *elem)
{
    int len;
    const char *s = Tcl_GetStringFromObj(elem, &len);
    return memchr(s, 0, (size_t) len) != NULL;
}

namespace {

/* An element's code (see MatchWork) from its key number. */
inline int
Code(
    int id,
    const std::vector<char> &indexed)
{
    return (id < 0 || indexed[id]) ? id : -2 - id;
}

/*
 * An element's string form, hashed eight bytes at a time. Also tells
 * whether it holds a NUL byte, and gives its first eight bytes (all of it
 * when no longer) as a word, which compares short keys at once.
 */
struct KeyHash {
    uint64_t hash;
    uint64_t head;
    bool nul;

    KeyHash() = default;
    KeyHash(const char *s, int len) {
	const uint64_t ones = 0x0101010101010101ULL, highs = ones << 7;
	uint64_t h = 0x9E3779B97F4A7C15ULL ^ (uint64_t) len;
	uint64_t zero = 0;
	int n = 0;

	head = 0;
	for (; n + 8 <= len; n += 8) {
	    uint64_t word;
	    memcpy(&word, s + n, 8);
	    if (n == 0) {
		head = word;
	    }
	    zero |= (word - ones) & ~word & highs;
	    h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
	    h ^= h >> 32;
	}
	if (n < len) {
	    /* The last 1 to 7 bytes, in the word's low bytes: byte k of
	     * them at bits 8k, the bytes above them zero. */
	    const char *t = s + n;
	    int rest = len - n, at = 0;
	    uint64_t word = 0;
	    if (rest >= 4) {
		uint32_t x;
		memcpy(&x, t, 4);
		word = x;
		at = 4;
	    }
	    if (rest - at >= 2) {
		uint16_t x;
		memcpy(&x, t + at, 2);
		word |= (uint64_t) x << (8 * at);
		at += 2;
	    }
	    if (rest > at) {
		word |= (uint64_t) (unsigned char) t[at] << (8 * at);
	    }
	    uint64_t filled = word | (~(uint64_t) 0 << (8 * rest));
	    zero |= (filled - ones) & ~filled & highs;
	    if (n == 0) {
		head = word;
	    }
	    h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
	    h ^= h >> 32;
	}
	nul = zero != 0;
	h *= 0xC4CEB9FE1A85EC53ULL;
	hash = h ^ (h >> 29);
    }
};

/* An element's string form, read from the value when it has one. */
inline const char *
StringOf(
    Tcl_Obj *obj,
    int *len)
{
    if (obj->bytes != NULL) {
	*len = obj->length;
	return obj->bytes;
    }
    return Tcl_GetStringFromObj(obj, len);
}

/*
 * Numbers the distinct string forms of a sequence's elements: 0, 1, ...
 * in order of first occurrence. Elements with NUL bytes are left out, so
 * a key is also a C string. The table grows with the distinct keys, which
 * are copied together, so that it stays small and close in memory however
 * long the sequence.
 *
 * A slot holds its key's head word (KeyHash). Keys have no NUL bytes, so
 * the head of a key shorter than eight bytes has exactly its length's
 * worth of non-zero low bytes and a zero top byte, while a longer key's
 * top byte is not zero: a short key is told apart by its head alone. Only
 * longer keys look further, at the copy in the arena.
 */
class Numbering {
  public:
    Numbering() : slots_(1024, Slot{0, 0, -1}) {}

    int Add(const char *s, int len, const KeyHash &k) {
	size_t mask = slots_.size() - 1;
	uint32_t tag = (uint32_t) (k.hash >> 32);
	for (size_t i = (size_t) k.hash & mask;; i = (i + 1) & mask) {
	    Slot &slot = slots_[i];
	    if (slot.id < 0) {
		int id = (int) keys_.size();
		keys_.push_back({arena_.size(), k.hash, len});
		arena_.append(s, (size_t) len);
		arena_.push_back('\0');
		slot = Slot{k.head, tag, id};
		if (2 * keys_.size() > slots_.size()) {
		    Grow();
		}
		return id;
	    }
	    if (Same(slot, tag, s, len, k)) {
		return slot.id;
	    }
	}
    }

    int Find(const char *s, int len, const KeyHash &k) const {
	size_t mask = slots_.size() - 1;
	uint32_t tag = (uint32_t) (k.hash >> 32);
	for (size_t i = (size_t) k.hash & mask;; i = (i + 1) & mask) {
	    const Slot &slot = slots_[i];
	    if (slot.id < 0 || Same(slot, tag, s, len, k)) {
		return slot.id;
	    }
	}
    }

    /*
     * The key numbers of the elements v[0, n) into ids: numbers added for
     * new keys when add, else -1 for keys not numbered; -1 for elements
     * with NUL bytes. The elements are hashed some way ahead of their
     * lookups, and their slots fetched early, so that the table's cache
     * misses overlap instead of coming one after the other. Returns
     * whether some element holds a NUL byte.
     */
    bool Number(Tcl_Obj *const *v, int n, bool add, int *ids) {
	constexpr int AHEAD = 8;
	struct Ahead {
	    const char *s;
	    int len;
	    KeyHash k;
	} ring[AHEAD];
	bool nul = false;

	for (int p = 0; p < n + AHEAD; p++) {
	    Ahead &r = ring[p % AHEAD];
	    if (p >= AHEAD) {
		int id = -1;
		if (r.k.nul) {
		    nul = true;
		} else {
		    id = add ? Add(r.s, r.len, r.k) : Find(r.s, r.len, r.k);
		}
		ids[p - AHEAD] = id;
	    }
	    if (p < n) {
		r.s = StringOf(v[p], &r.len);
		r.k = KeyHash(r.s, r.len);
		__builtin_prefetch(&slots_[(size_t) r.k.hash
			& (slots_.size() - 1)]);
	    }
	}
	return nul;
    }

    int Size() const { return (int) keys_.size(); }

    /* The key of id as a C string (the arena may move while adding). */
    const char *Key(int id) const { return arena_.data() + keys_[id].start; }

  private:
    struct Slot {
	uint64_t head;		/* The key's first eight bytes, as a word. */
	uint32_t tag;		/* High half of the key's hash. */
	int id;			/* -1: empty. */
    };
    struct Entry {
	size_t start;		/* Offset of the key in the arena. */
	uint64_t hash;
	int len;
    };

    bool Same(const Slot &slot, uint32_t tag, const char *s, int len,
	    const KeyHash &k) const {
	if (slot.tag != tag || slot.head != k.head) {
	    return false;
	}
	if (len < 8) {
	    return true;
	}
	const Entry &e = keys_[slot.id];
	return e.len == len && memcmp(arena_.data() + e.start + 8, s + 8,
		(size_t) len - 8) == 0;
    }

    void Grow() {
	std::vector<Slot> bigger(2 * slots_.size(), Slot{0, 0, -1});
	size_t mask = bigger.size() - 1;
	for (const Slot &slot : slots_) {
	    if (slot.id < 0) {
		continue;
	    }
	    size_t i = (size_t) keys_[slot.id].hash & mask;
	    while (bigger[i].id >= 0) {
		i = (i + 1) & mask;
	    }
	    bigger[i] = slot;
	}
	slots_.swap(bigger);
    }

    std::vector<Slot> slots_;
    std::vector<Entry> keys_;
    std::string arena_;		/* The keys, each followed by a NUL. */
};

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
     * nsym. */
    void Build(const int *sym, int from, int to, int nsym) {
	/* Only the symbols that are not breaks make states: at most two
	 * each. */
	size_t n = 0;
	for (int p = from; p < to; p++) {
	    n += (sym[p] >= 0);
	}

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
	int last = 0;
	for (int p = from; p < to; p++) {
	    last = (sym[p] < 0) ? 0 : Extend(last, sym[p], p);
	}
    }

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

    /* Gives the memory back. */
    void Release() {
	std::vector<int>().swap(rootNext_);
	std::vector<int>().swap(rootSyms_);
	std::vector<State>().swap(states_);
	std::vector<Edge>().swap(extra_);
	std::vector<uint64_t>().swap(keys_);
	std::vector<int>().swap(vals_);
    }

  private:
    struct State {
	int len, link, first;
	int sym, to;		/* First transition; sym < 0: none. */
	int more;		/* Further ones, chained in extra_; or -1. */
    };
    struct Edge {
	int from, sym, to, next;
    };
    static constexpr uint64_t EMPTY = ~(uint64_t) 0;

    static uint64_t TableKey(int s, int c) {
	return ((uint64_t) (uint32_t) s << 32) | (uint32_t) c;
    }
    size_t Slot(uint64_t key) const {
	return (size_t) ((key * 0x9E3779B97F4A7C15ULL) >> shift_);
    }

    void InitTable(size_t cap) {
	keys_.assign(cap, EMPTY);
	vals_.resize(cap);
	mask_ = cap - 1;
	shift_ = 64;
	for (size_t c = cap; c > 1; c >>= 1) {
	    shift_--;
	}
    }

    /* The slot of (s, c) in the table, or of the empty one it would take. */
    size_t Probe(uint64_t key) const {
	size_t k = Slot(key);
	while (keys_[k] != key && keys_[k] != EMPTY) {
	    k = (k + 1) & mask_;
	}
	return k;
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
	size_t k = Probe(TableKey(s, c));
	return (keys_[k] == EMPTY) ? -1 : extra_[vals_[k]].to;
    }

    /* Points the existing transition (s, c) at to. */
    void SetNext(int s, int c, int to) {
	if (s == 0) {
	    rootNext_[c] = to;
	    return;
	}
	State &st = states_[s];
	if (st.sym == c) {
	    st.to = to;
	} else {
	    extra_[vals_[Probe(TableKey(s, c))]].to = to;
	}
    }

    void AddEdge(int s, int c, int to) {
	if (s == 0) {
	    rootNext_[c] = to;
	    rootSyms_.push_back(c);
	    return;
	}
	State &st = states_[s];
	if (st.sym < 0) {
	    st.sym = c;
	    st.to = to;
	    return;
	}
	if (2 * (extra_.size() + 1) > keys_.size()) {
	    InitTable(2 * keys_.size());
	    for (size_t e = 0; e < extra_.size(); e++) {
		Put(extra_[e].from, extra_[e].sym, (int) e);
	    }
	}
	int e = (int) extra_.size();
	extra_.push_back({s, c, to, st.more});
	st.more = e;
	Put(s, c, e);
    }

    void Put(int s, int c, int e) {
	uint64_t key = TableKey(s, c);
	size_t k = Probe(key);
	keys_[k] = key;
	vals_[k] = e;
    }

    int NewState(int len, int link, int first) {
	states_.push_back({len, link, first, -1, -1, -1});
	return (int) states_.size() - 1;
    }

    int Clone(int q, int len) {
	int clone = NewState(len, states_[q].link, states_[q].first);
	states_[clone].sym = states_[q].sym;
	states_[clone].to = states_[q].to;
	for (int e = states_[q].more; e >= 0; e = extra_[e].next) {
	    AddEdge(clone, extra_[e].sym, extra_[e].to);
	}
	return clone;
    }

    /* Points the c-transitions to q of p and its suffixes at clone. */
    void Redirect(int p, int c, int q, int clone) {
	for (; p >= 0 && Next(p, c) == q; p = states_[p].link) {
	    SetNext(p, c, clone);
	}
    }

    /*
     * Appends symbol c at position pos to the run whose longest suffix
     * state is last; returns the new last state. Runs after the first
     * start again from the root, so that a state may already exist.
     */
    int Extend(int last, int c, int pos) {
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

    std::vector<State> states_;
    std::vector<Edge> extra_;
    /* The root's transitions, by symbol, and the symbols that have one:
     * every other state's search ends there. */
    std::vector<int> rootNext_, rootSyms_;
    std::vector<uint64_t> keys_;
    std::vector<int> vals_;
    size_t mask_ = 0;
    int shift_ = 64;
};

/*
 * The elements of b grouped by key: the positions of key id are
 * pos[start[id], start[id + 1]), ascending. Ids below 0 are left out.
 */
struct Positions {
    std::vector<int> start, pos;

    void Build(const std::vector<int> &ids, int nkeys) {
	start.assign((size_t) nkeys + 1, 0);
	for (int id : ids) {
	    if (id >= 0) {
		start[(size_t) id + 1]++;
	    }
	}
	for (int k = 0; k < nkeys; k++) {
	    start[(size_t) k + 1] += start[k];
	}
	std::vector<int> fill(start.begin(), start.end() - 1);
	pos.resize((size_t) start[nkeys]);
	for (size_t j = 0; j < ids.size(); j++) {
	    if (ids[j] >= 0) {
		pos[(size_t) fill[ids[j]]++] = (int) j;
	    }
	}
    }
    int Count(int id) const { return start[id + 1] - start[id]; }
};

/*
 * Rebuilds the record's index for the sequence b of n elements whose
 * string form is bstr (blen bytes), keys numbered by keys and grouped by
 * positions.
 * Whatever can fail to allocate is allocated before the record is
 * touched, so that the record never holds half an index.
 */
void
RebuildIndex(
    TagsiftInfo *info,
    const char *bstr,
    int blen,
    int n,
    const Numbering &keys,
    const Positions &positions)
{
    int most = 0;
    for (int id = 0; id < keys.Size(); id++) {
	most = std::max(most, positions.Count(id));
    }
    std::vector<Tcl_Obj *> objv((size_t) most);

    RememberIndexed(info, bstr, blen);
    ClearIndex(info);

    /* Popular: at least n/100 + 2 occurrences in 200 or more elements. */
    for (int id = 0; id < keys.Size(); id++) {
	int count = positions.Count(id);
	int isNew;
	if (n > 199 && count >= n / 100 + 2) {
	    Tcl_CreateHashEntry(info->popular, keys.Key(id), &isNew);
	    continue;
	}
	const int *p = &positions.pos[(size_t) positions.start[id]];
	for (int k = 0; k < count; k++) {
	    objv[(size_t) k] = Tcl_NewIntObj(p[k]);
	}
	Tcl_Obj *list = Tcl_NewListObj(count, objv.data());
	Tcl_IncrRefCount(list);
	Tcl_HashEntry *entry = Tcl_CreateHashEntry(info->b2j, keys.Key(id),
		&isNew);
	Tcl_SetHashValue(entry, list);
    }
}

struct Window {
    int alo, ahi, blo, bhi;
};

struct Seed {
    int i, j, size;		/* Start in a, start in b, length. */
};

/*
 * One computation of the matching blocks of a and b: the elements
 * numbered, and the scratch of the seed searches, reused by every window.
 */
class MatchWork {
  public:
    MatchWork(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b, SeedMethod method,
	    SeedStats *stats = NULL);

    /* Whether a and b are lists (else nothing else may be called). */
    bool Ready() const { return ready_; }
    int LenA() const { return lena_; }
    int LenB() const { return lenb_; }

    /* The longest matching block of a window, its seed at most bound. */
    MatchBlock Longest(const Window &w, int bound, int *seedSize);

    /* Appends the blocks of a window, in ascending order. */
    void Blocks(const Window &w, std::vector<MatchBlock> *blocks);

  private:
    /* The best run found so far, by the method's order: the longest, and
     * among those the earliest row (then the first end in that row). */
    struct Best {
	int len = 0, row = -1, end = -1;
	bool Offer(int l, int i, int e) {
	    if (l > len || (l == len && l > 0 && i < row)) {
		len = l;
		row = i;
		end = e;
		return true;
	    }
	    return false;
	}
	Seed AsSeed(const Window &w) const {
	    if (len == 0) {
		return {w.alo, w.blo, 0};
	    }
	    return {row - len + 1, end - len + 1, len};
	}
    };
    struct OpenRow {
	int row, most;		/* A row not settled, and a bound on it. */
    };
    struct RowRange {
	int from, to;		/* Rows [from, to) of a. */
    };

    Seed FindSeed(const Window &w, int bound);
    bool SeedFromScan(const Window &w, int bound, Best *best);
    template <typename Visit>
    bool RowsOver(const Window &w, long budget, Visit visit);
    template <typename Visit>
    void AutomatonOver(const Window &w, Visit visit);
    bool Equal(int i, int j) const;
    void ScanWholeSequences();

    /*
     * Records that in the window being searched row i's longest run is
     * len long and first ends at end in b. That holds for every window
     * inside this one too, and the windows searched later that hold row i
     * all lie inside this one (the rows of two windows are nested or
     * apart), so it replaces what the row had: SeedFromScan reads it.
     */
    void Settle(int i, int len, int end) {
	if (method_ == SEED_AUTO) {
	    int &most = blockMost_[(size_t) i / BLOCK];
	    if (most >= 0 && len > most) {
		most = len;
	    } else if (len < runLen_[i] && runLen_[i] == most) {
		most = -1;		/* Found again when next needed. */
	    }
	    runLen_[i] = len;
	    runEnd_[i] = end;
	}
    }

    /* The longest run known in the block of rows that holds row i. */
    int BlockMost(int i) {
	int &most = blockMost_[(size_t) i / BLOCK];
	if (most < 0) {
	    int from = i - i % BLOCK, to = std::min(from + BLOCK, lena_);
	    most = *std::max_element(&runLen_[from], &runLen_[0] + to);
	}
	return most;
    }

    SeedMethod method_;
    SeedStats ownStats_;
    SeedStats *stats_;
    bool ready_ = false;
    int lena_ = 0, lenb_ = 0;
    Tcl_Obj **av_ = NULL, **bv_ = NULL;

    /* The elements as codes, equal for equal keys: an indexed key's
     * number, which is also its seed symbol; -2 - number for a key
     * without an entry in the index, a break (as are all negative
     * codes); -1 for elements with NUL bytes and for a's
     * elements absent from b. */
    std::vector<int> wa_, wb_;
    /* Some element holds a NUL byte: key numbers do not tell equality. */
    bool nulBytes_ = false;
    int nkeys_ = 0;		/* Key numbers are below this. */

    Positions positions_;

    /* For each row of a: the longest run of equal indexed elements of a
     * and b that ends there (runLen) and the first end of one in b. */
    std::vector<int> runLen_, runEnd_;

    /* The longest runLen_ in each block of BLOCK rows (-1: to be found
     * again), so that a window's scan can pass over blocks that cannot
     * beat what it has. Settled runs only get shorter, so a block's entry
     * stays a bound until it is found again. */
    static constexpr int BLOCK = 64;
    std::vector<int> blockMost_;

    /* RowsOver: per position of the window's part of b, the run length
     * and the row that set it (rows are numbered across windows, so
     * nothing needs clearing between them). */
    std::vector<int> stamp_, run_;
    int serial_ = 0;

    /* FindSeed: the rows left open and the ranges of rows to search. */
    std::vector<OpenRow> open_;
    std::vector<RowRange> ranges_;

    SuffixAutomaton automaton_;
};

MatchWork::MatchWork(
    TagsiftInfo *info,
    Tcl_Obj *a,
    Tcl_Obj *b,
    SeedMethod method,
    SeedStats *stats)
    : method_(method), stats_(stats != NULL ? stats : &ownStats_)
{
    if (Tcl_ListObjGetElements(NULL, a, &lena_, &av_) != TCL_OK
	    || Tcl_ListObjGetElements(NULL, b, &lenb_, &bv_) != TCL_OK) {
	return;
    }

    Numbering keys;
    wb_.resize((size_t) lenb_);
    nulBytes_ = keys.Number(bv_, lenb_, true, wb_.data());
    positions_.Build(wb_, keys.Size());
    nkeys_ = keys.Size();

    /*
     * The index is checked and, if b changed, rebuilt once here; the
     * windows read only this computation's numbering. An element opens a
     * seed exactly when its key has an entry in b2j.
     */
    int blen;
    const char *bstr = Tcl_GetStringFromObj(b, &blen);
    if (!IndexIsFor(info, bstr, blen)) {
	RebuildIndex(info, bstr, blen, lenb_, keys, positions_);
    }
    std::vector<char> indexed((size_t) keys.Size());
    for (int id = 0; id < keys.Size(); id++) {
	indexed[id] = Tcl_FindHashEntry(info->b2j, keys.Key(id)) != NULL;
    }

    for (int &id : wb_) {
	id = Code(id, indexed);
    }
    wa_.resize((size_t) lena_);
    nulBytes_ |= keys.Number(av_, lena_, false, wa_.data());
    for (int &id : wa_) {
	id = Code(id, indexed);
    }

    if (method_ == SEED_AUTO) {
	ScanWholeSequences();
    }
    ready_ = true;
}

/*
 * Fills runLen_ and runEnd_ by one pass of a through the automaton of b.
 */
void
MatchWork::ScanWholeSequences()
{
    automaton_.Build(wb_.data(), 0, lenb_, nkeys_);
    runLen_.resize((size_t) lena_);
    runEnd_.resize((size_t) lena_);
    int v = 0, l = 0;
    for (int i = 0; i < lena_; i++) {
	automaton_.Step(&v, &l, wa_[i]);
	runLen_[i] = l;
	runEnd_[i] = (l > 0) ? automaton_.First(v) : -1;
    }
    automaton_.Release();
    blockMost_.assign((size_t) (lena_ + BLOCK - 1) / BLOCK, -1);
}

bool
MatchWork::Equal(
    int i,
    int j) const
{
    if (!nulBytes_) {
	return wa_[i] == wb_[j];
    }
    int xlen, ylen;
    const char *xs = Tcl_GetStringFromObj(av_[i], &xlen);
    const char *ys = Tcl_GetStringFromObj(bv_[j], &ylen);
    return xlen == ylen && memcmp(xs, ys, (size_t) xlen) == 0;
}

/*
 * The seed of a window from what is known of each row: runLen_[i] and
 * runEnd_[i], the longest run ending at row i and its first end in b, in
 * some window that holds this one (all of a and b, or a window searched
 * before). Inside this window that run is cut at alo and blo, so the row's
 * best here is at most min(runLen, i - alo + 1), and exactly runLen, first
 * reached at runEnd, when the run lies in the window: the row is settled.
 * Returns true when the settled rows decide the seed (the others cannot
 * beat their best); else leaves in open_ the rows that still might, with
 * their bounds, and the best of the settled ones in best.
 */
bool
MatchWork::SeedFromScan(
    const Window &w,
    int bound,
    Best *best)
{
    open_.clear();
    for (int i = w.alo; i < w.ahi; i++) {
	/*
	 * A block whose rows all have runs no longer than the best passes:
	 * its rows come after the best, so they can neither beat it nor tie
	 * with it earlier.
	 */
	if (i % BLOCK == 0 && i + BLOCK <= w.ahi && BlockMost(i) <= best->len) {
	    i += BLOCK - 1;
	    continue;
	}
	int l = runLen_[i];
	if (l == 0) {
	    continue;
	}
	int span = i - w.alo + 1;
	int end = runEnd_[i];
	if (l <= span && end < w.bhi && end - l + 1 >= w.blo) {
	    if (best->Offer(l, i, end) && best->len >= bound) {
		break;
	    }
	} else if (std::min(l, span) > best->len) {
	    /* Rows behind the best that do not beat it now never will. */
	    open_.push_back({i, std::min(l, span)});
	}
    }
    size_t keep = 0;
    for (const OpenRow &o : open_) {
	if (o.most > best->len || (o.most == best->len && o.row < best->row)) {
	    open_[keep++] = o;
	}
    }
    open_.resize(keep);
    return open_.empty();
}

/*
 * The rows of the window's ranges_ by the method's own steps: row i visits
 * the positions of a[i] in the window, and a run ending at (i, j) extends
 * the one that ended at (i - 1, j - 1); a range starts with no run behind
 * it. The positions of a row are visited from the last so that one array
 * serves both rows. Calls visit(i, run, end) for each row, which returns
 * false to stop. Gives up (returns false) once more than budget positions
 * were visited.
 */
template <typename Visit>
bool
MatchWork::RowsOver(
    const Window &w,
    long budget,
    Visit visit)
{
    /* Scratch for the window's part of b: position j is slot j - blo. */
    size_t width = (size_t) (w.bhi - w.blo);
    /* A call numbers at most its rows plus a gap of 2 per range. */
    if (stamp_.size() < width || (long) serial_ + 3L * lena_ + 4 > INT_MAX) {
	stamp_.assign(std::max(width, stamp_.size()), -1);
	run_.resize(stamp_.size());
	serial_ = 0;
    }
    int *stamp = stamp_.data() - w.blo;
    int *run = run_.data() - w.blo;
    const int *p = positions_.pos.data();
    long visits = 0;

    for (const RowRange &range : ranges_) {
	int first = serial_ + 2;	/* Nothing was stamped first - 1. */
	serial_ = first + (range.to - range.from);
	for (int i = range.from; i < range.to; i++) {
	    int c = wa_[i];
	    int rowBest = 0, rowEnd = -1;
	    if (c >= 0) {
		int row = first + (i - range.from);
		const int *lo = std::lower_bound(p + positions_.start[c],
			p + positions_.start[c + 1], w.blo);
		const int *hi = std::lower_bound(lo,
			p + positions_.start[c + 1], w.bhi);
		visits += hi - lo;
		if (visits > budget) {
		    return false;
		}
		for (const int *q = hi; q-- > lo;) {
		    int j = *q;
		    int k = (j > w.blo && stamp[j - 1] == row - 1)
			    ? run[j - 1] + 1 : 1;
		    stamp[j] = row;
		    run[j] = k;
		    if (k >= rowBest) {
			rowBest = k;
			rowEnd = j;
		    }
		}
	    }
	    if (!visit(i, rowBest, rowEnd)) {
		return true;
	    }
	}
    }
    return true;
}

/*
 * The rows of the window's ranges_ by a suffix automaton of its part of b:
 * scanning a range of a, the state reached at row i holds the longest run
 * ending there (since the range began) and its first end position is the
 * earliest such run in b. Calls visit as RowsOver does.
 */
template <typename Visit>
void
MatchWork::AutomatonOver(
    const Window &w,
    Visit visit)
{
    automaton_.Build(wb_.data(), w.blo, w.bhi, nkeys_);
    for (const RowRange &range : ranges_) {
	int v = 0, l = 0;
	for (int i = range.from; i < range.to; i++) {
	    automaton_.Step(&v, &l, wa_[i]);
	    if (!visit(i, l, l > 0 ? automaton_.First(v) : -1)) {
		return;
	    }
	}
    }
}

/*
 * The longest seed of a window: the earliest in a, then in b, among the
 * longest runs of equal indexed elements inside it, no longer than bound.
 */
Seed
MatchWork::FindSeed(
    const Window &w,
    int bound)
{
    Best best;

    stats_->windows++;
    bound = std::min(bound, std::min(w.ahi - w.alo, w.bhi - w.blo));
    if (bound <= 0) {
	stats_->bounded++;
	return {w.alo, w.blo, 0};
    }

    /*
     * Which rows to search. Whole: all of the window, every row's result
     * exact. Otherwise only the open rows, each from as far back as its
     * run can reach, which makes its result exact (not those of the rows
     * before it in the same range).
     */
    bool whole = true;
    ranges_.clear();
    if (method_ == SEED_AUTO && SeedFromScan(w, bound, &best)) {
	stats_->scan++;
	return best.AsSeed(w);
    }
    if (method_ == SEED_AUTO) {
	whole = false;
	for (const OpenRow &o : open_) {
	    RowRange r = {std::max(w.alo, o.row - o.most + 1), o.row + 1};
	    while (!ranges_.empty() && r.from <= ranges_.back().to) {
		r.from = std::min(r.from, ranges_.back().from);
		ranges_.pop_back();
	    }
	    ranges_.push_back(r);
	}
    } else {
	ranges_.push_back({w.alo, w.ahi});
    }

    auto search = [&](auto over) {
	size_t next = 0;
	return over([&](int i, int len, int end) {
	    if (!whole) {
		while (next < open_.size() && open_[next].row < i) {
		    next++;
		}
		if (next == open_.size() || open_[next].row != i) {
		    return true;
		}
	    }
	    Settle(i, len, end);
	    best.Offer(len, i, end);
	    return best.len < bound || i < best.row;
	});
    };

    /*
     * Rows cost a binary search each and the positions they visit; the
     * automaton a few hash-table operations per element of the window's
     * part of b and about one per row. Rows first, unless they are far
     * more than the columns, and the automaton once the rows visited
     * several times as many positions as there are rows and columns.
     */
    long rows = 0;
    for (const RowRange &range : ranges_) {
	rows += range.to - range.from;
    }
    long columns = w.bhi - w.blo;
    bool rowsFirst = method_ == SEED_ROWS
	    || (method_ == SEED_AUTO && rows <= 4 * columns);
    long budget = (method_ == SEED_ROWS) ? LONG_MAX
	    : 8 * (rows + columns) + 256;
    if (rowsFirst && search([&](auto visit) {
	    return RowsOver(w, budget, visit);
	})) {
	stats_->rows++;
	return best.AsSeed(w);
    }
    search([&](auto visit) {
	AutomatonOver(w, visit);
	return true;
    });
    stats_->automaton++;
    return best.AsSeed(w);
}

MatchBlock
MatchWork::Longest(
    const Window &w,
    int bound,
    int *seedSize)
{
    Seed s = FindSeed(w, bound);
    *seedSize = s.size;

    int i = s.i, j = s.j, k = s.size;
    while (i > w.alo && j > w.blo && Equal(i - 1, j - 1)) {
	i--;
	j--;
	k++;
    }
    while (i + k < w.ahi && j + k < w.bhi && Equal(i + k, j + k)) {
	k++;
    }
    return {i, j, k};
}

/*
 * Divides each window around its longest block, on an explicit stack:
 * the part before a block, the block, the part after it. A part inherits
 * the seed length of its window as the bound of its own.
 */
void
MatchWork::Blocks(
    const Window &top,
    std::vector<MatchBlock> *blocks)
{
    struct Pending {
	Window w;		/* A window to search ... */
	int k;			/* ... or, when k > 0, the block (alo, blo, k). */
	int bound;
    };
    std::vector<Pending> stack;

    stack.push_back({top, 0, INT_MAX});
    while (!stack.empty()) {
	Pending p = stack.back();
	stack.pop_back();
	if (p.k > 0) {
	    blocks->push_back({p.w.alo, p.w.blo, p.k});
	    continue;
	}
	int seed;
	MatchBlock m = Longest(p.w, p.bound, &seed);
	if (m.size == 0) {
	    continue;
	}
	if (m.i + m.size < p.w.ahi && m.j + m.size < p.w.bhi) {
	    stack.push_back({{m.i + m.size, p.w.ahi, m.j + m.size, p.w.bhi},
		    0, seed});
	}
	stack.push_back({{m.i, 0, m.j, 0}, m.size, 0});
	if (p.w.alo < m.i && p.w.blo < m.j) {
	    stack.push_back({{p.w.alo, m.i, p.w.blo, m.j}, 0, seed});
	}
    }
}

/* Whether the window lies inside both sequences. */
bool
InSequences(
    const MatchWork &work,
    int alo, int ahi, int blo, int bhi)
{
    return alo >= 0 && blo >= 0 && ahi <= work.LenA() && bhi <= work.LenB();
}

}  // namespace

/*
 * Makes the record's index describe b: element -> ascending positions,
 * with the elements that occur too often (in a sequence of 200 or more
 * elements, more than n/100 + 1 times) kept apart in popular. Elements
 * with NUL bytes are not indexed. Nothing is done while b's string form
 * equals the one indexed last.
 */
void
ChainB(
    TagsiftInfo *info,
    Tcl_Obj *b)
{
    int blen, n;
    const char *bstr = Tcl_GetStringFromObj(b, &blen);
    Tcl_Obj **v;

    if (IndexIsFor(info, bstr, blen)) {
	return;
    }
    if (Tcl_ListObjGetElements(NULL, b, &n, &v) != TCL_OK) {
	RememberIndexed(info, bstr, blen);
	ClearIndex(info);
	return;
    }
    Numbering keys;
    std::vector<int> ids((size_t) n);
    keys.Number(v, n, true, ids.data());
    Positions positions;
    positions.Build(ids, keys.Size());
    RebuildIndex(info, bstr, blen, n, keys, positions);
}

/*
 * Finds the longest block of equal elements in a[alo, ahi) x b[blo, bhi):
 * the longest seed run of indexed elements, the earliest in a and then in
 * b among equals, widened over the equal elements on both sides of it.
 */
void
FindLongestMatch(
    TagsiftInfo *info,
    Tcl_Obj *a,
    Tcl_Obj *b,
    int alo, int ahi,		/* Window of a, half-open. */
    int blo, int bhi,		/* Window of b, half-open. */
    int *besti, int *bestj, int *bestsize)	/* The block found. */
{
    MatchWork work(info, a, b, SEED_AUTO);

    if (!work.Ready() || !InSequences(work, alo, ahi, blo, bhi)) {
	FindLongestMatchReference(info, a, b, alo, ahi, blo, bhi,
		besti, bestj, bestsize);
	return;
    }
    int seed;
    MatchBlock m = work.Longest({alo, ahi, blo, bhi}, INT_MAX, &seed);
    *besti = m.i;
    *bestj = m.j;
    *bestsize = m.size;
}

/*
 * Appends to info->matches, in ascending order, the blocks of the window
 * a[alo, ahi) x b[blo, bhi).
 */
void
Helper(
    TagsiftInfo *info,
    Tcl_Obj *a,
    Tcl_Obj *b,
    int alo, int ahi,
    int blo, int bhi)
{
    MatchWork work(info, a, b, SEED_AUTO);

    if (!work.Ready() || !InSequences(work, alo, ahi, blo, bhi)) {
	HelperReference(info, a, b, alo, ahi, blo, bhi);
	return;
    }
    std::vector<MatchBlock> blocks;
    work.Blocks({alo, ahi, blo, bhi}, &blocks);
    for (const MatchBlock &m : blocks) {
	Tcl_ListObjAppendElement(NULL, info->matches,
		NewIntTriple(m.i, m.j, m.size));
    }
}

/*
 * Computes the matching blocks of the lists a and b, closed by
 * {len(a) len(b) 0}. The caller has checked that both are lists.
 */
void
MatchingBlockList(
    TagsiftInfo *info,
    Tcl_Obj *a,
    Tcl_Obj *b,
    SeedMethod method,
    std::vector<MatchBlock> *blocks,
    SeedStats *stats)
{
    MatchWork work(info, a, b, method, stats);

    blocks->clear();
    if (work.Ready()) {
	work.Blocks({0, work.LenA(), 0, work.LenB()}, blocks);
	blocks->push_back({work.LenA(), work.LenB(), 0});
    }
}

/*
 * Leaves the list of matching blocks of a and b as the interpreter result:
 * {i j k} triples in ascending order, closed by {len(a) len(b) 0}.
 */
int
GetMatchingBlocks(
    TagsiftInfo *info,
    Tcl_Obj *a,
    Tcl_Obj *b)
{
    int lena, lenb;

    if (info->reference) {
	return GetMatchingBlocksReference(info, a, b);
    }
    if (Tcl_ListObjLength(info->interp, a, &lena) != TCL_OK
	    || Tcl_ListObjLength(info->interp, b, &lenb) != TCL_OK) {
	return TCL_ERROR;
    }

    std::vector<MatchBlock> blocks;
    MatchingBlockList(info, a, b, SEED_AUTO, &blocks);

    std::vector<Tcl_Obj *> triples;
    triples.reserve(blocks.size());
    for (const MatchBlock &m : blocks) {
	triples.push_back(NewIntTriple(m.i, m.j, m.size));
    }
    info->matches = Tcl_NewListObj((int) triples.size(), triples.data());
    Tcl_SetObjResult(info->interp, info->matches);
    return TCL_OK;
}

const char *
OpcodeName(
    Opcode::Tag tag)
{
    switch (tag) {
    case Opcode::EQUAL:
	return "equal";
    case Opcode::REPLACE:
	return "replace";
    case Opcode::DELETE:
	return "delete";
    case Opcode::INSERT:
	return "insert";
    }
    return "equal";
}

/*
 * The opcodes read off the gaps between the matching blocks (which end
 * with the closing block).
 */
void
OpcodeList(
    const std::vector<MatchBlock> &blocks,
    std::vector<Opcode> *opcodes)
{
    int i = 0, j = 0;

    opcodes->clear();
    for (const MatchBlock &m : blocks) {
	if (i < m.i && j < m.j) {
	    opcodes->push_back({Opcode::REPLACE, i, m.i, j, m.j});
	} else if (i < m.i) {
	    opcodes->push_back({Opcode::DELETE, i, m.i, j, m.j});
	} else if (j < m.j) {
	    opcodes->push_back({Opcode::INSERT, i, m.i, j, m.j});
	}
	i = m.i + m.size;
	j = m.j + m.size;
	if (m.size != 0) {
	    opcodes->push_back({Opcode::EQUAL, m.i, i, m.j, j});
	}
    }
}

/*
 * Leaves as the interpreter result the opcodes {tag i1 i2 j1 j2} that turn
 * a into b, read off the gaps between the matching blocks.
 */
int
GetOpcodes(
    TagsiftInfo *info,
    Tcl_Obj *a,
    Tcl_Obj *b)
{
    Tcl_Interp *interp = info->interp;
    int lena, lenb;

    if (info->reference) {
	return GetOpcodesReference(info, a, b);
    }
    if (Tcl_ListObjLength(interp, a, &lena) != TCL_OK
	    || Tcl_ListObjLength(interp, b, &lenb) != TCL_OK) {
	return TCL_ERROR;
    }

    std::vector<MatchBlock> blocks;
    MatchingBlockList(info, a, b, SEED_AUTO, &blocks);
    std::vector<Opcode> opcodes;
    OpcodeList(blocks, &opcodes);

    std::vector<Tcl_Obj *> list;
    list.reserve(opcodes.size());
    for (const Opcode &op : opcodes) {
	Tcl_Obj *one[5] = {
	    Tcl_NewStringObj(OpcodeName(op.tag), -1), Tcl_NewIntObj(op.i1),
	    Tcl_NewIntObj(op.i2), Tcl_NewIntObj(op.j1), Tcl_NewIntObj(op.j2)
	};
	list.push_back(Tcl_NewListObj(5, one));
    }
    Tcl_SetObjResult(interp, Tcl_NewListObj((int) list.size(), list.data()));
    return TCL_OK;
}
