/*
 * index.cpp --
 *
 *	The index of the second sequence: numbering the distinct elements,
 *	grouping their positions and telling the popular ones apart.
 */

#include "index.h"

#include <algorithm>
#include <cstring>

/* Elements between two questions to the host in the loops below. */
enum { CHUNK = 4096 };

bool
SameBytes(
    const Span &x,
    const Span &y)
{
    return x.length == y.length
	    && memcmp(x.bytes, y.bytes, (size_t) x.length) == 0;
}

void
Numbering::Clear()
{
    std::vector<Slot>().swap(slots_);
    std::vector<Entry>().swap(keys_);
    std::string().swap(arena_);
    std::fill(byteIds_, byteIds_ + 256, -1);
}

void
Numbering::Reset()
{
    slots_.clear();
    keys_.clear();
    arena_.clear();
    std::fill(byteIds_, byteIds_ + 256, -1);
}

/*
 * Keys have no NUL bytes, so the head of a key shorter than eight bytes
 * has exactly its length's worth of non-zero low bytes and a zero top
 * byte, while a longer key's top byte is not zero: a short key is told
 * apart by its head alone. Only longer keys look further, in the arena.
 */
inline bool
Numbering::Same(
    const Slot &slot,
    uint32_t tag,
    const char *s,
    int len,
    const KeyHash &k) const
{
    if (slot.tag != tag || slot.head != k.head) {
	return false;
    }
    if (len < 8) {
	return true;
    }
    /* The first eight bytes are the head; then word by word, the last
     * word ending with the key (it may overlap the one before). */
    const Entry &e = keys_[slot.id];
    if (e.len != len) {
	return false;
    }
    const char *x = arena_.data() + e.start;
    uint64_t u, v;
    for (int at = 8; at + 8 <= len; at += 8) {
	memcpy(&u, x + at, 8);
	memcpy(&v, s + at, 8);
	if (u != v) {
	    return false;
	}
    }
    memcpy(&u, x + len - 8, 8);
    memcpy(&v, s + len - 8, 8);
    return u == v;
}

inline __attribute__((always_inline)) int
Numbering::Add(
    const char *s,
    int len,
    const KeyHash &k)
{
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

inline __attribute__((always_inline)) int
Numbering::Find(
    const char *s,
    int len,
    const KeyHash &k) const
{
    if (slots_.empty()) {
	return -1;
    }
    size_t mask = slots_.size() - 1;
    uint32_t tag = (uint32_t) (k.hash >> 32);
    for (size_t i = (size_t) k.hash & mask;; i = (i + 1) & mask) {
	const Slot &slot = slots_[i];
	if (slot.id < 0 || Same(slot, tag, s, len, k)) {
	    return slot.id;
	}
    }
}

int
Numbering::Find(
    const Span &e) const
{
    KeyHash k(e.bytes, e.length);
    return k.nul ? -1 : Find(e.bytes, e.length, k);
}

int
Numbering::FindToken(
    const char *s,
    int len,
    const char *limit,
    bool *nul) const
{
    if (len == 1 && s[0] != '\0') {
	return byteIds_[(unsigned char) s[0]];
    }
    KeyHash k(s, len, limit);
    if (k.nul) {
	*nul = true;
	return -1;
    }
    return Find(s, len, k);
}

void
Numbering::Grow()
{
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

/*
 * The elements are hashed some way ahead of their lookups, and their
 * slots fetched early, so that the table's cache misses overlap instead
 * of coming one after the other.
 */
bool
Numbering::Number(
    const Sequence &v,
    int from,
    int n,
    bool add,
    int *ids,
    bool *nul,
    Interrupt *interrupt)
{
    if (v.Text() != nullptr) {
	*nul = false;
	for (int k = 0; k < n; k += CHUNK) {
	    int m = std::min((int) CHUNK, n - k);
	    NumberCuts(v.Text(), v.Cuts() + from + k, m, add, ids + k, nul,
		    v.Text() + v.Cuts()[v.Length()]);
	    if (Interrupted(interrupt, m)) {
		return false;
	    }
	}
	return true;
    }
    return v.WithElements([&](auto at) {
	return NumberEach([&](int p) { return at(from + p); }, n, add, ids,
		nul, interrupt);
    });
}

/*
 * Number over the elements at(0), ..., at(n - 1). The elements of a list
 * are often the same values over and over (the tokenizer makes one value
 * per distinct token): an element whose bytes are at the address of one
 * numbered before in this call takes its number without a look-up. The
 * lists hold their values for the whole call, so an address stands for
 * the same bytes throughout.
 */
template <typename At>
bool
Numbering::NumberEach(
    At at,
    int n,
    bool add,
    int *ids,
    bool *nul,
    Interrupt *interrupt)
{
    constexpr int AHEAD = 8;
    struct Ahead {
	const char *s;
	int len;
	bool one;		/* One byte, not NUL: numbered by byteIds_. */
	int known;		/* Its number, found by its address (-2: not). */
	KeyHash k;
    } ring[AHEAD];
    constexpr size_t SEEN = 512;
    struct Seen {
	const char *s;
	int len;
	int id;
    } seen[SEEN];
    /* A short list uses one entry: clearing them all would cost more
     * than they save. */
    size_t seenMask = n >= 256 ? SEEN - 1 : 0;
    std::fill(seen, seen + seenMask + 1, Seen{nullptr, 0, 0});
    auto slotOf = [seenMask](const char *s) {
	uintptr_t at = (uintptr_t) s;
	return (size_t) ((at >> 4) ^ (at >> 13)) & seenMask;
    };

    *nul = false;
    if (slots_.empty()) {
	if (!add) {
	    std::fill(ids, ids + n, -1);
	    for (int p = 0; p < n && !*nul; p++) {
		Span e = at(p);
		*nul = KeyHash(e.bytes, e.length).nul;
	    }
	    return true;
	}
	slots_.assign(1024, Slot{0, 0, -1});
    }
    for (int p = 0; p < n + AHEAD; p++) {
	if (p % CHUNK == CHUNK - 1 && Interrupted(interrupt, CHUNK)) {
	    return false;
	}
	Ahead &r = ring[p % AHEAD];
	if (p >= AHEAD) {
	    int id = -1;
	    if (r.one) {
		int &known = byteIds_[(unsigned char) r.s[0]];
		if (known < 0 && add) {
		    known = Add(r.s, 1, KeyHash(r.s, 1));
		}
		id = known;
	    } else if (r.known != -2) {
		id = r.known;
	    } else if (r.k.nul) {
		*nul = true;
	    } else {
		id = add ? Add(r.s, r.len, r.k) : Find(r.s, r.len, r.k);
		seen[slotOf(r.s)] = Seen{r.s, r.len, id};
	    }
	    ids[p - AHEAD] = id;
	}
	if (p < n) {
	    Span e = at(p);
	    r.s = e.bytes;
	    r.len = e.length;
	    r.one = r.len == 1 && r.s[0] != '\0';
	    r.known = -2;
	    if (!r.one) {
		const Seen &before = seen[slotOf(r.s)];
		if (before.s == r.s && before.len == r.len) {
		    r.known = before.id;
		} else {
		    r.k = KeyHash(r.s, r.len);
		    __builtin_prefetch(&slots_[(size_t) r.k.hash
			    & (slots_.size() - 1)]);
		}
	    }
	}
    }
    return true;
}

inline int
Numbering::NumberOne(
    const Pending &t,
    bool add,
    bool *nul)
{
    if (t.len == 1 && t.s[0] != '\0') {
	int &known = byteIds_[(unsigned char) t.s[0]];
	if (known < 0 && add) {
	    known = Add(t.s, 1, KeyHash(t.s, 1));
	}
	return known;
    }
    if (t.k.nul) {
	*nul = true;
	return -1;
    }
    return add ? Add(t.s, t.len, t.k) : Find(t.s, t.len, t.k);
}

/*
 * One-byte tokens already numbered (white space, mostly) take their
 * number at once; the others wait in a ring, hashed and their slot
 * fetched, so that the table's cache misses overlap. The ring keeps their
 * order, so that numbers still go by first occurrence.
 */
void
Numbering::NumberCuts(
    const char *text,
    const int *cuts,
    int n,
    bool add,
    int *ids,
    bool *nul,
    const char *limit)
{
    constexpr int AHEAD = 8;
    Pending ring[AHEAD];
    int head = 0, waiting = 0;

    if (slots_.empty()) {
	if (!add) {
	    std::fill(ids, ids + n, -1);
	    for (int k = 0; k < n && !*nul; k++) {
		*nul = KeyHash(text + cuts[k], cuts[k + 1] - cuts[k]).nul;
	    }
	    return;
	}
	slots_.assign(1024, Slot{0, 0, -1});
    }
    const int *byteIds = byteIds_;
    bool sawNul = false;
    for (int k = 0; k < n; k++) {
	int start = cuts[k], len = cuts[k + 1] - start;
	const char *s = text + start;
	if (len == 1) {
	    int known = byteIds[(unsigned char) s[0]];
	    if (known >= 0) {
		ids[k] = known;
		continue;
	    }
	    if (!add || s[0] == '\0') {
		ids[k] = -1;
		sawNul = sawNul || s[0] == '\0';
		continue;
	    }
	}
	if (waiting == AHEAD) {
	    const Pending &t = ring[head];
	    ids[t.at] = NumberOne(t, add, nul);
	    head = (head + 1) % AHEAD;
	    waiting--;
	}
	Pending &t = ring[(head + waiting) % AHEAD];
	t.s = s;
	t.len = len;
	t.at = k;
	if (len != 1) {
	    t.k = KeyHash(s, len, limit);
	    __builtin_prefetch(&slots_[(size_t) t.k.hash
		    & (slots_.size() - 1)]);
	}
	waiting++;
    }
    for (; waiting > 0; waiting--) {
	const Pending &t = ring[head];
	ids[t.at] = NumberOne(t, add, nul);
	head = (head + 1) % AHEAD;
    }
    *nul = *nul || sawNul;
}

void
ElementIndex::Reset()
{
    if (codes.capacity() > (size_t) KEPT) {
	Clear();
	return;
    }
    built = false;
    cached_b.clear();
    keys.Reset();
    b2j.start.clear();
    b2j.pos.clear();
    popular.clear();
    codes.clear();
    nulBytes = false;
}

void
ElementIndex::Clear()
{
    built = false;
    std::string().swap(cached_b);
    keys.Clear();
    std::vector<int>().swap(b2j.start);
    std::vector<int>().swap(b2j.pos);
    std::vector<char>().swap(popular);
    UnsetInts().swap(codes);
    nulBytes = false;
}

/*
 * Completes the index of the n elements whose codes are numbered: the
 * popular ones told apart, the positions grouped, the sequence's identity
 * kept. False when the host said stop.
 */
static bool
FinishIndex(
    ElementIndex *index,
    int n,
    IndexedForm form,
    const char *id,
    int idLength,
    Interrupt *interrupt)
{
    UnsetInts &codes = index->codes;

    /*
     * Popular: at least n/100 + 2 occurrences in 200 or more elements.
     * The counts give where each key's positions start; one more pass
     * marks the popular elements' codes and places the others' positions.
     */
    int nkeys = index->keys.Size();
    std::vector<int> next;
    std::vector<char> &popular = index->popular;
    std::vector<int> &start = index->b2j.start, &pos = index->b2j.pos;
    bool whole = ResizeInPieces(&next, (size_t) nkeys, interrupt)
	&& InPieces(interrupt, (size_t) n, INTERRUPT_STRIDE,
	    [&](size_t from, size_t to) {
		for (size_t k = from; k < to; k++) {
		    if (codes[k] >= 0) {
			next[codes[k]]++;
		    }
		}
	    })
	&& ResizeInPieces(&popular, (size_t) nkeys, interrupt)
	&& ResizeInPieces(&start, (size_t) nkeys + 1, interrupt)
	&& InPieces(interrupt, (size_t) nkeys, INTERRUPT_STRIDE,
	    [&](size_t from, size_t to) {
		for (size_t k = from; k < to; k++) {
		    popular[k] = n > 199 && next[k] >= n / 100 + 2;
		    start[k + 1] = start[k] + (popular[k] ? 0 : next[k]);
		    next[k] = start[k];
		}
	    })
	&& ResizeInPieces(&pos, (size_t) start[nkeys], interrupt)
	&& InPieces(interrupt, (size_t) n, INTERRUPT_STRIDE,
	    [&](size_t from, size_t to) {
		for (size_t k = from; k < to; k++) {
		    int c = codes[k];
		    if (c < 0) {
			continue;
		    }
		    if (popular[c]) {
			codes[k] = -2 - c;
		    } else {
			pos[(size_t) next[c]++] = (int) k;
		    }
		}
	    });
    /* The copy of a text's bytes: a stride is some 64 KB of them. */
    index->cached_b.reserve(whole ? (size_t) idLength : 0);
    whole = whole && InPieces(interrupt, (size_t) idLength,
	    (size_t) INTERRUPT_STRIDE << 4, [&](size_t from, size_t to) {
		index->cached_b.append(id + from, to - from);
	    });
    if (!whole) {
	return false;
    }
    index->form = form;
    index->built = true;
    return true;
}

/*
 * The old index is emptied before the new one is built (its memory given
 * back unless it was small), and the new one counts only once it is
 * whole: a stop or a failed allocation leaves the index unbuilt, never
 * half built.
 */
bool
ChainB(
    ElementIndex *index,
    IndexedForm form,
    const char *id,
    int idLength,
    const Sequence &b,
    Interrupt *interrupt)
{
    int n = b.Length();

    if (index->IsFor(form, id, idLength)) {
	return true;
    }
    index->Reset();

    UnsetInts &codes = index->codes;
    if (!ResizeInPieces(&codes, (size_t) n, interrupt)
	    || !index->keys.Number(b, 0, n, true, codes.data(),
		    &index->nulBytes, interrupt)
	    || !FinishIndex(index, n, form, id, idLength, interrupt)) {
	index->Clear();
	return false;
    }
    return true;
}

bool
ChainText(
    ElementIndex *index,
    const char *text,
    int len,
    UnsetInts *cuts,
    Interrupt *interrupt)
{
    if (index->IsFor(FORM_TEXT, text, len)) {
	return CutText(text, len, cuts, interrupt,
		[](size_t, size_t) { return true; });
    }
    index->Reset();

    /* The stretch of cuts [from, to) ends the tokens from - 1 to to - 2. */
    UnsetInts &codes = index->codes;
    bool nul = false;
    bool whole = CutText(text, len, cuts, interrupt,
	    [&](size_t from, size_t to) {
		/*
		 * A text whose first stretch holds more than a token in
		 * every two bytes (white space, mostly) is given room for a
		 * token a byte at once: growing both arrays later would
		 * leave their old copies behind.
		 */
		size_t most = (size_t) len + 1;
		if (from == 1 && cuts->back() < 2 * (int) (to - 1)) {
		    cuts->reserve(most);
		}
		if (codes.capacity() < cuts->capacity()) {
		    codes.reserve(cuts->capacity());
		}
		codes.resize(to - 1);	/* Filled now. */
		index->keys.NumberCuts(text, cuts->data() + from - 1,
			(int) (to - from), true, codes.data() + from - 1,
			&nul, text + len);
		return true;
	    });
    index->nulBytes = nul;
    if (!whole || !FinishIndex(index, (int) cuts->size() - 1, FORM_TEXT,
	    text, len, interrupt)) {
	index->Clear();
	return false;
    }
    return true;
}
