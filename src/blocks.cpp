/*
 * blocks.cpp --
 *
 *	One computation of matching blocks: a encoded against the index of
 *	b, the run memo learnt once, then the windows divided.
 */

#include "blocks.h"

#include <algorithm>
#include <cstring>
#include <memory>

/* How many bytes x and y have in common at their start, compared eight
 * at a time. */
static size_t
CommonStart(
    const char *x,
    const char *y,
    size_t n)
{
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
	uint64_t u, v;
	memcpy(&u, x + k, 8);
	memcpy(&v, y + k, 8);
	if (u != v) {
	    break;
	}
    }
    while (k < n && x[k] == y[k]) {
	k++;
    }
    return k;
}

/* Likewise at their end: x and y are the n bytes before their ends. */
static size_t
CommonEnd(
    const char *xend,
    const char *yend,
    size_t n)
{
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
	uint64_t u, v;
	memcpy(&u, xend - k - 8, 8);
	memcpy(&v, yend - k - 8, 8);
	if (u != v) {
	    break;
	}
    }
    while (k < n && xend[-1 - (long) k] == yend[-1 - (long) k]) {
	k++;
    }
    return k;
}

/* Bytes compared between two questions to the host: 64 bytes count as
 * one unit of work. */
enum { ALIKE_PIECE = 64 * INTERRUPT_STRIDE };

/*
 * The elements two texts share at their start (front) and at their end
 * (back), without overlap: an element is shared where both texts cut it
 * at the same place, from their start or from their end, inside the
 * bytes they have in common there. The bytes are compared eight at a
 * time and the elements by their cuts alone. False when the host said
 * stop.
 */
static bool
TextsAlike(
    const Sequence &a,
    const Sequence &b,
    int *front,
    int *back,
    Interrupt *interrupt)
{
    int lena = a.Length(), lenb = b.Length();
    const int *ca = a.Cuts(), *cb = b.Cuts();
    size_t bytesA = (size_t) ca[lena], bytesB = (size_t) cb[lenb];
    size_t shortest = std::min(bytesA, bytesB);
    int most = std::min(lena, lenb), f = 0, k = 0;

    size_t start = 0;
    for (;;) {
	size_t piece = std::min((size_t) ALIKE_PIECE, shortest - start);
	size_t same = CommonStart(a.Text() + start, b.Text() + start, piece);
	start += same;
	if (Interrupted(interrupt, INTERRUPT_STRIDE / 4)) {
	    return false;
	}
	if (same < piece || start == shortest) {
	    break;
	}
    }
    while (f < most && ca[f + 1] == cb[f + 1] && (size_t) ca[f + 1] <= start) {
	if ((++f & 4095) == 0 && Interrupted(interrupt, 1024)) {
	    return false;
	}
    }
    /* From the end, within what the front left of the shorter text. */
    size_t end = 0, room = shortest - (size_t) ca[f];
    for (;;) {
	size_t piece = std::min((size_t) ALIKE_PIECE, room - end);
	size_t same = CommonEnd(a.Text() + bytesA - end, b.Text() + bytesB - end,
		piece);
	end += same;
	if (Interrupted(interrupt, INTERRUPT_STRIDE / 4)) {
	    return false;
	}
	if (same < piece || end == room) {
	    break;
	}
    }
    while (k < most - f
	    && bytesA - (size_t) ca[lena - 1 - k]
		== bytesB - (size_t) cb[lenb - 1 - k]
	    && bytesA - (size_t) ca[lena - 1 - k] <= end) {
	if ((++k & 4095) == 0 && Interrupted(interrupt, 1024)) {
	    return false;
	}
    }
    *front = f;
    *back = k;
    return true;
}

/*
 * The codes of the tokens a[from, to) of one text against the index of
 * another, b, into wa. Between two revisions a token of a is most often
 * the token of b after the one the token before it matched, and then
 * takes that one's code once their bytes compare equal, with no look-up;
 * g is that token of b. After a token looked up that has places in b,
 * the walk resumes after its place nearest to g. Sets *nul where a token
 * looked up holds a NUL byte. False when the host said stop.
 */
/* Bytes compared at a time where two texts are followed. */
enum { FOLLOW_PIECE = 4096 };

static bool
FollowText(
    const ElementIndex &index,
    const Sequence &a,
    const Sequence &b,
    int from,
    int to,
    int g,
    int *wa,
    bool *nul,
    Interrupt *interrupt)
{
    const char *ta = a.Text(), *tb = b.Text();
    const int *ca = a.Cuts(), *cb = b.Cuts();
    const char *limit = ta + ca[a.Length()];
    const int *codes = index.codes.data();
    const int *pos = index.b2j.pos.data(), *start = index.b2j.start.data();
    int lenb = b.Length();

    /*
     * Where the walk keeps failing (texts that share little), it is
     * tried less and less often, once in up to 64 tokens, and tried at
     * every token again once it succeeds; the place to resume at is
     * found only when it is tried.
     */
    int misses = 0, next = from;
    int seen = -1, seenAt = 0;	/* The last token looked up with places. */
    return InPieces(interrupt, (size_t) (to - from), INTERRUPT_STRIDE,
	    [&](size_t lo, size_t hi) {
		int end = from + (int) hi;
		for (int i = from + (int) lo; i < end; i++) {
		    if (i == next) {
			if (seen >= 0) {
			    const int *first = pos + start[seen];
			    const int *last = pos + start[seen + 1];
			    const int *q = std::lower_bound(first, last, g);
			    if (q == last || (q > first && g - q[-1] < *q - g)) {
				q--;
			    }
			    g = *q + 1 + (i - 1 - seenAt);
			    seen = -1;
			}
			/* The bytes both texts have in common from here, some
			 * at a time; the tokens within them that both cut
			 * alike are the same. */
			int t = i;
			if (g < lenb) {
			    int shift = ca[i] - cb[g];
			    size_t same = CommonStart(ta + ca[i], tb + cb[g],
				    std::min((size_t) FOLLOW_PIECE, std::min(
					(size_t) (ca[end] - ca[i]),
					(size_t) (cb[lenb] - cb[g]))));
			    int reach = ca[i] + (int) same;
			    int most = std::min(end - i, lenb - g);
			    const int *x = ca + i + 1, *y = cb + g + 1;
			    int k = 0;
			    while (k < most && x[k] <= reach
				    && x[k] - y[k] == shift) {
				k++;
			    }
			    std::copy(codes + g, codes + g + k, wa + i);
			    t = i + k;
			    g += k;
			}
			if (t > i) {
			    misses = 0;
			    next = t;
			    i = t - 1;
			    continue;
			}
			misses++;
			next = i + ((misses <= 2) ? 1
				: (1 << std::min(misses - 2, 6)));
		    }
		    const char *s = ta + ca[i];
		    int len = ca[i + 1] - ca[i];
		    int id = index.keys.FindToken(s, len, limit, nul);
		    if (id < 0) {
			wa[i] = -1;
		    } else if (index.popular[id]) {
			wa[i] = -2 - id;
		    } else {
			wa[i] = id;
			seen = id;
			seenAt = i;
		    }
		}
	    });
}

bool
PairCodes::Encode(
    const ElementIndex &index,
    const Sequence &a,
    const Sequence &b,
    Interrupt *interrupt)
{
    int lena = a.Length(), lenb = b.Length();

    /*
     * Two revisions mostly share their beginning and their end: there an
     * element of a is the element of b at the same place (or the same
     * place from the end), and takes its code without a look-up.
     */
    auto same = [](const Span &x, const Span &y) {
	return x.length == y.length && (x.bytes == y.bytes
		|| memcmp(x.bytes, y.bytes, (size_t) x.length) == 0);
    };
    bool texts = a.Text() != nullptr && b.Text() != nullptr;
    int most = std::min(lena, lenb), front = 0, back = 0;
    if (texts) {
	if (!TextsAlike(a, b, &front, &back, interrupt)) {
	    return false;
	}
    } else {
	/* Four elements compared count as one unit of work. */
	while (front < most && same(a[front], b[front])) {
	    if ((++front & 4095) == 0 && Interrupted(interrupt, 1024)) {
		return false;
	    }
	}
	while (back < most - front
		&& same(a[lena - 1 - back], b[lenb - 1 - back])) {
	    if ((++back & 4095) == 0 && Interrupted(interrupt, 1024)) {
		return false;
	    }
	}
    }

    bool nul = false;
    wa_.resize((size_t) lena);	/* Filled below. */
    const int *codes = index.codes.data();
    std::copy(codes, codes + front, wa_.begin());
    std::copy(codes + lenb - back, codes + lenb, wa_.end() - back);
    int *middle = wa_.data() + front;
    if (texts) {
	if (!FollowText(index, a, b, front, lena - back, front, wa_.data(),
		&nul, interrupt)) {
	    return false;
	}
    } else if (!index.keys.Look(a, front, lena - front - back, middle, &nul,
	    interrupt)
	    || !InPieces(interrupt, (size_t) (lena - front - back),
		    INTERRUPT_STRIDE, [&](size_t from, size_t to) {
			for (int *id = middle + from; id < middle + to; id++) {
			    if (*id >= 0 && index.popular[*id]) {
				*id = -2 - *id;
			    }
			}
		    })) {
	return false;
    }
    pair_ = {a, b, lena, lenb, wa_.data(), index.codes.data(),
	    index.keys.Size(), &index.b2j, nul || index.nulBytes};
    return true;
}

MatchBlock
Widen(
    const EncodedPair &p,
    const Window &w,
    const Seed &s)
{
    int i = s.i, j = s.j, k = s.size;
    if (!p.nulBytes) {
	/* Codes alone: as far as the window lets both go, then forwards. */
	const int *x = p.wa + i, *y = p.wb + j;
	int back = 0, most = std::min(i - w.alo, j - w.blo);
	while (back < most && x[-1 - back] == y[-1 - back]) {
	    back++;
	}
	x += k;
	y += k;
	int ahead = 0;
	most = std::min(w.ahi - i - k, w.bhi - j - k);
	while (ahead < most && x[ahead] == y[ahead]) {
	    ahead++;
	}
	return {i - back, j - back, back + k + ahead};
    }
    while (i > w.alo && j > w.blo && p.Equal(i - 1, j - 1)) {
	i--;
	j--;
	k++;
    }
    while (i + k < w.ahi && j + k < w.bhi && p.Equal(i + k, j + k)) {
	k++;
    }
    return {i, j, k};
}

bool
MatchingBlocks(
    const ElementIndex &index,
    const Sequence &a,
    const Sequence &b,
    const Window &w,
    Interrupt *interrupt,
    std::vector<MatchBlock> *blocks,
    MatchScratch *scratch)
{
    std::unique_ptr<MatchScratch> own;
    if (scratch == nullptr) {
	own.reset(new MatchScratch());
	scratch = own.get();
    }
    PairCodes &codes = scratch->codes;
    SeedSearch &seeds = scratch->seeds;
    if (!codes.Encode(index, a, b, interrupt)) {
	return false;
    }
    seeds.SetInterrupt(interrupt);
    if (!seeds.ScanWhole(LAYOUT_AUTOMATON,
	    SeedSearch::AutomatonBudget(codes.Pair()))) {
	return false;
    }
    return Helper(codes.Pair(), w,
	    [&](const Window &v, int bound, Seed *s) {
		SeedWay way;
		return seeds.Find(v, bound, s, &way);
	    }, interrupt, blocks);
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
