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
    int most = std::min(lena, lenb), front = 0, back = 0;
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

    bool nul;
    if (!ResizeInPieces(&wa_, (size_t) lena, interrupt)) {
	return false;
    }
    const int *codes = index.codes.data();
    std::copy(codes, codes + front, wa_.begin());
    std::copy(codes + lenb - back, codes + lenb, wa_.end() - back);
    int *middle = wa_.data() + front;
    if (!index.keys.Look(a, front, lena - front - back, middle, &nul,
	    interrupt)) {
	return false;
    }
    if (!InPieces(interrupt, (size_t) (lena - front - back), INTERRUPT_STRIDE,
	    [&](size_t from, size_t to) {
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
    if (!seeds.ScanWhole()) {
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
