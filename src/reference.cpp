/*
 * reference.cpp --
 *
 *	The reference sequence matcher: the longest-matching-block method
 *	written straight from its definition, with the record's index read
 *	through Tcl's hash tables and list values on every visit and two
 *	scratch hash tables per window. It is slow on large inputs (the seed
 *	search visits every position of every row's element) but simple to
 *	check by eye; the fast matcher in matcher.cpp must give exactly its
 *	results, which the tests and MatchersAgree() verify. The benchmark's
 *	"reference" module runs the tagsift command on it.
 */

#include "tagsift.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

/*
 * Positions are one-word hash keys and values: the integer itself is
 * stored in the pointer-sized slot.
 */
static inline const char *
PosKey(
    int j)
{
    return (const char *) (intptr_t) j;
}

/*
 * Makes the record's index describe b: element -> ascending positions,
 * with the elements that occur too often (in a sequence of 200 or more
 * elements, more than n/100 + 1 times) kept apart in popular. Elements
 * with NUL bytes are not indexed (see HasNulByte). Nothing is done while
 * b's string form equals the one indexed last.
 */
void
ChainBReference(
    TagsiftInfo *info,
    Tcl_Obj *b)
{
    int length, blen;
    const char *bstr = Tcl_GetStringFromObj(b, &blen);

    if (IndexIsFor(info, bstr, blen)) {
	return;
    }
    RememberIndexed(info, bstr, blen);
    ClearIndex(info);

    if (Tcl_ListObjLength(NULL, b, &length) != TCL_OK) {
	return;
    }
    for (int i = 0; i < length; i++) {
	Tcl_Obj *elem;
	if (Tcl_ListObjIndex(NULL, b, i, &elem) != TCL_OK || elem == NULL
		|| HasNulByte(elem)) {
	    continue;
	}
	const char *key = Tcl_GetString(elem);
	Tcl_HashEntry *entry = Tcl_FindHashEntry(info->b2j, key);

	if (entry != NULL) {
	    Tcl_Obj *indicesObj = (Tcl_Obj *) Tcl_GetHashValue(entry);
	    int ispopular = 0;
	    int numindices;

	    if (length > 199
		    && Tcl_ListObjLength(NULL, indicesObj, &numindices) == TCL_OK
		    && numindices * 100 > length) {
		int isNew;
		ispopular = 1;
		Tcl_CreateHashEntry(info->popular, key, &isNew);
		Tcl_DecrRefCount(indicesObj);
		Tcl_DeleteHashEntry(entry);
	    }
	    if (!ispopular) {
		Tcl_ListObjAppendElement(NULL, indicesObj, Tcl_NewIntObj(i));
	    }
	} else {
	    int isNew;
	    Tcl_Obj *first = Tcl_NewIntObj(i);
	    Tcl_IncrRefCount(first);
	    entry = Tcl_CreateHashEntry(info->b2j, key, &isNew);
	    Tcl_SetHashValue(entry, first);
	}
    }

    /*
     * An occurrence after the one that made an element popular starts a
     * fresh entry; drop every such entry.
     */
    Tcl_HashSearch search;
    for (Tcl_HashEntry *p = Tcl_FirstHashEntry(info->popular, &search);
	    p != NULL; p = Tcl_NextHashEntry(&search)) {
	const char *key = (const char *) Tcl_GetHashKey(info->popular, p);
	Tcl_HashEntry *entry = Tcl_FindHashEntry(info->b2j, key);
	if (entry != NULL) {
	    Tcl_DecrRefCount((Tcl_Obj *) Tcl_GetHashValue(entry));
	    Tcl_DeleteHashEntry(entry);
	}
    }
}

static int
ElementsEqual(
    Tcl_Obj *a,
    int i,
    Tcl_Obj *b,
    int j)
{
    Tcl_Obj *x, *y;

    if (Tcl_ListObjIndex(NULL, a, i, &x) != TCL_OK || x == NULL
	    || Tcl_ListObjIndex(NULL, b, j, &y) != TCL_OK || y == NULL) {
	return 0;
    }
    int xlen, ylen;
    const char *xs = Tcl_GetStringFromObj(x, &xlen);
    const char *ys = Tcl_GetStringFromObj(y, &ylen);
    return xlen == ylen && memcmp(xs, ys, (size_t) xlen) == 0;
}

/*
 * Finds the longest block of equal elements in a[alo, ahi) x b[blo, bhi):
 * the longest seed run of indexed elements, the earliest in a and then in
 * b among equals, widened over the equal elements on both sides of it.
 */
void
FindLongestMatchReference(
    TagsiftInfo *info,
    Tcl_Obj *a,
    Tcl_Obj *b,
    int alo, int ahi,		/* Window of a, half-open. */
    int blo, int bhi,		/* Window of b, half-open. */
    int *besti, int *bestj, int *bestsize)	/* The block found. */
{
    Tcl_HashTable tables[2];
    Tcl_HashTable *j2len = &tables[0];
    Tcl_HashTable *newj2len = &tables[1];

    Tcl_InitHashTable(j2len, TCL_ONE_WORD_KEYS);
    Tcl_InitHashTable(newj2len, TCL_ONE_WORD_KEYS);

    ChainBReference(info, b);

    *besti = alo;
    *bestj = blo;
    *bestsize = 0;

    for (int i = alo; i < ahi; i++) {
	Tcl_Obj *elem;
	Tcl_HashEntry *entry = NULL;

	Tcl_DeleteHashTable(newj2len);
	Tcl_InitHashTable(newj2len, TCL_ONE_WORD_KEYS);

	if (Tcl_ListObjIndex(NULL, a, i, &elem) == TCL_OK && elem != NULL
		&& !HasNulByte(elem)) {
	    entry = Tcl_FindHashEntry(info->b2j, Tcl_GetString(elem));
	}
	if (entry != NULL) {
	    Tcl_Obj *indicesObj = (Tcl_Obj *) Tcl_GetHashValue(entry);
	    int b2jlist_objc;
	    Tcl_Obj **b2jlist_objv;

	    if (Tcl_ListObjGetElements(NULL, indicesObj, &b2jlist_objc,
		    &b2jlist_objv) != TCL_OK) {
		b2jlist_objc = 0;
	    }
	    for (int n = 0; n < b2jlist_objc; n++) {
		int j;
		if (Tcl_GetIntFromObj(NULL, b2jlist_objv[n], &j) != TCL_OK) {
		    continue;
		}
		if (j < blo) {
		    continue;
		}
		if (j >= bhi) {
		    break;
		}
		Tcl_HashEntry *prev = Tcl_FindHashEntry(j2len, PosKey(j - 1));
		int k = (prev != NULL)
			? (int) (intptr_t) Tcl_GetHashValue(prev) + 1 : 1;
		int isNew;
		Tcl_HashEntry *slot = Tcl_CreateHashEntry(newj2len, PosKey(j),
			&isNew);
		Tcl_SetHashValue(slot, (ClientData) (intptr_t) k);
		if (k > *bestsize) {
		    *besti = i - k + 1;
		    *bestj = j - k + 1;
		    *bestsize = k;
		}
	    }
	}

	Tcl_HashTable *t = j2len;
	j2len = newj2len;
	newj2len = t;
    }

    while (*besti > alo && *bestj > blo
	    && ElementsEqual(a, *besti - 1, b, *bestj - 1)) {
	(*besti)--;
	(*bestj)--;
	(*bestsize)++;
    }
    while (*besti + *bestsize < ahi && *bestj + *bestsize < bhi
	    && ElementsEqual(a, *besti + *bestsize, b, *bestj + *bestsize)) {
	(*bestsize)++;
    }

    Tcl_DeleteHashTable(j2len);
    Tcl_DeleteHashTable(newj2len);
}

/*
 * Appends to info->matches, in ascending order, the blocks of the window
 * a[alo, ahi) x b[blo, bhi). The division around each block found is kept
 * on an explicit stack rather than the machine's, so that long chains of
 * blocks cannot overflow the host's stack; the pending work is popped in
 * the order a recursion would do it: the part before a block, the block,
 * the part after it.
 */
void
HelperReference(
    TagsiftInfo *info,
    Tcl_Obj *a,
    Tcl_Obj *b,
    int alo, int ahi,
    int blo, int bhi)
{
    struct Pending {
	int alo, ahi, blo, bhi;	/* A window to search ... */
	int k;			/* ... or, when k > 0, the block (alo, blo, k). */
    };
    std::vector<Pending> stack;

    stack.push_back({alo, ahi, blo, bhi, 0});
    while (!stack.empty()) {
	Pending w = stack.back();
	stack.pop_back();
	if (w.k > 0) {
	    Tcl_ListObjAppendElement(NULL, info->matches,
		    NewIntTriple(w.alo, w.blo, w.k));
	    continue;
	}

	int i, j, k;
	FindLongestMatchReference(info, a, b, w.alo, w.ahi, w.blo, w.bhi,
		&i, &j, &k);
	if (k == 0) {
	    continue;
	}
	if (i + k < w.ahi && j + k < w.bhi) {
	    stack.push_back({i + k, w.ahi, j + k, w.bhi, 0});
	}
	stack.push_back({i, 0, j, 0, k});
	if (w.alo < i && w.blo < j) {
	    stack.push_back({w.alo, i, w.blo, j, 0});
	}
    }
}

/*
 * Leaves the list of matching blocks of a and b as the interpreter result:
 * {i j k} triples in ascending order, closed by {len(a) len(b) 0}.
 */
int
GetMatchingBlocksReference(
    TagsiftInfo *info,
    Tcl_Obj *a,
    Tcl_Obj *b)
{
    int lena, lenb;

    if (Tcl_ListObjLength(info->interp, a, &lena) != TCL_OK
	    || Tcl_ListObjLength(info->interp, b, &lenb) != TCL_OK) {
	return TCL_ERROR;
    }

    /*
     * The guard's reference keeps the list alive should anything below
     * throw; the interpreter takes its own reference at the end.
     */
    info->matches = Tcl_NewListObj(0, NULL);
    ObjRef matches(info->matches);

    HelperReference(info, a, b, 0, lena, 0, lenb);
    if (Tcl_ListObjAppendElement(info->interp, info->matches,
	    NewIntTriple(lena, lenb, 0)) != TCL_OK) {
	return TCL_ERROR;
    }
    Tcl_SetObjResult(info->interp, info->matches);
    return TCL_OK;
}

static int
AppendOpcode(
    Tcl_Interp *interp,
    Tcl_Obj *answer,
    const char *tag,
    int i1, int i2, int j1, int j2)
{
    Tcl_Obj *one[5] = {
	Tcl_NewStringObj(tag, -1), Tcl_NewIntObj(i1), Tcl_NewIntObj(i2),
	Tcl_NewIntObj(j1), Tcl_NewIntObj(j2)
    };
    return Tcl_ListObjAppendElement(interp, answer, Tcl_NewListObj(5, one));
}

/*
 * Leaves as the interpreter result the opcodes {tag i1 i2 j1 j2} that turn
 * a into b, read off the gaps between the matching blocks.
 */
int
GetOpcodesReference(
    TagsiftInfo *info,
    Tcl_Obj *a,
    Tcl_Obj *b)
{
    Tcl_Interp *interp = info->interp;
    int i = 0, j = 0;
    ObjRef answer(Tcl_NewListObj(0, NULL));

    if (GetMatchingBlocksReference(info, a, b) != TCL_OK) {
	return TCL_ERROR;
    }
    ObjRef blocks(Tcl_GetObjResult(interp));

    int blockc;
    Tcl_Obj **blockv;
    if (Tcl_ListObjGetElements(interp, blocks.obj, &blockc, &blockv)
	    != TCL_OK) {
	return TCL_ERROR;
    }
    for (int n = 0; n < blockc; n++) {
	int fieldc;
	Tcl_Obj **fieldv;
	int ai, bj, size;

	if (Tcl_ListObjGetElements(interp, blockv[n], &fieldc, &fieldv)
		!= TCL_OK) {
	    return TCL_ERROR;
	}
	if (fieldc != 3) {
	    Tcl_SetObjResult(interp, Tcl_NewStringObj(
		    "malformed matching block: expected three integers", -1));
	    return TCL_ERROR;
	}
	if (Tcl_GetIntFromObj(interp, fieldv[0], &ai) != TCL_OK
		|| Tcl_GetIntFromObj(interp, fieldv[1], &bj) != TCL_OK
		|| Tcl_GetIntFromObj(interp, fieldv[2], &size) != TCL_OK) {
	    return TCL_ERROR;
	}

	const char *tag = NULL;
	if (i < ai && j < bj) {
	    tag = "replace";
	} else if (i < ai) {
	    tag = "delete";
	} else if (j < bj) {
	    tag = "insert";
	}
	if (tag != NULL
		&& AppendOpcode(interp, answer.obj, tag, i, ai, j, bj) != TCL_OK) {
	    return TCL_ERROR;
	}
	i = ai + size;
	j = bj + size;
	if (size != 0
		&& AppendOpcode(interp, answer.obj, "equal", ai, i, bj, j)
		!= TCL_OK) {
	    return TCL_ERROR;
	}
    }
    Tcl_SetObjResult(interp, answer.obj);
    return TCL_OK;
}

/*
 * Checking the fast matcher against this one, for tests and fuzz targets.
 */

namespace {

/* Selects a record's matcher for a scope and restores it on the way out. */
struct MatcherChoice {
    TagsiftInfo *info;
    int saved;
    MatcherChoice(TagsiftInfo *i, int reference)
	    : info(i), saved(i->reference) {
	info->reference = reference;
    }
    ~MatcherChoice() { info->reference = saved; }
    MatcherChoice(const MatcherChoice &) = delete;
    MatcherChoice &operator=(const MatcherChoice &) = delete;
};

/* Returns "" when two records hold the same index, else what differs. */
std::string
IndexDifference(
    TagsiftInfo *x,
    TagsiftInfo *y)
{
    if ((x->cached_b == NULL) != (y->cached_b == NULL)
	    || (x->cached_b != NULL && strcmp(x->cached_b, y->cached_b) != 0)) {
	return "cached_b differs";
    }
    if (x->b2j->numEntries != y->b2j->numEntries) {
	return "b2j sizes differ";
    }
    if (x->popular->numEntries != y->popular->numEntries) {
	return "popular sizes differ";
    }
    Tcl_HashSearch search;
    for (Tcl_HashEntry *e = Tcl_FirstHashEntry(x->b2j, &search); e != NULL;
	    e = Tcl_NextHashEntry(&search)) {
	const char *key = (const char *) Tcl_GetHashKey(x->b2j, e);
	Tcl_HashEntry *f = Tcl_FindHashEntry(y->b2j, key);
	if (f == NULL) {
	    return std::string("b2j entry missing: ") + key;
	}
	if (strcmp(Tcl_GetString((Tcl_Obj *) Tcl_GetHashValue(e)),
		Tcl_GetString((Tcl_Obj *) Tcl_GetHashValue(f))) != 0) {
	    return std::string("b2j positions differ: ") + key;
	}
    }
    for (Tcl_HashEntry *e = Tcl_FirstHashEntry(x->popular, &search);
	    e != NULL; e = Tcl_NextHashEntry(&search)) {
	const char *key = (const char *) Tcl_GetHashKey(x->popular, e);
	if (Tcl_FindHashEntry(y->popular, key) == NULL) {
	    return std::string("popular entry missing: ") + key;
	}
    }
    return "";
}

std::string
BlocksString(
    const std::vector<MatchBlock> &blocks)
{
    std::string s;
    for (const MatchBlock &m : blocks) {
	s += "{" + std::to_string(m.i) + " " + std::to_string(m.j) + " "
		+ std::to_string(m.size) + "} ";
    }
    return s;
}

/* Runs one command of both matchers; "" when code and result agree. */
template <typename Run>
std::string
Differ(
    Tcl_Interp *interp,
    const char *what,
    Run run)
{
    int rcRef = run(1);
    ObjRef ref(Tcl_GetObjResult(interp));
    int rcFast = run(0);
    ObjRef fast(Tcl_GetObjResult(interp));

    if (rcRef != rcFast) {
	return std::string(what) + ": return codes differ";
    }
    if (strcmp(Tcl_GetString(ref.obj), Tcl_GetString(fast.obj)) != 0) {
	return std::string(what) + ": reference gives {"
		+ Tcl_GetString(ref.obj) + "}, fast gives {"
		+ Tcl_GetString(fast.obj) + "}";
    }
    return "";
}

/* The common end of MatchersAgree and ComparesAgree. */
int
Verdict(
    Tcl_Interp *interp,
    const std::string &why)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(why.c_str(), (int) why.size()));
    return why.empty() ? 1 : 0;
}

}  // namespace

/*
 * Runs the reference matcher (on a record of its own) and the fast one (on
 * info, with whatever index it holds) over the lists a and b: the matching
 * blocks, the opcodes, the blocks by each way of finding seeds, and the
 * index each leaves behind. Returns 1 when everything agrees and 0 when
 * something differs, with the first difference as the interpreter result;
 * -1 when a computation ran out of memory.
 */
int
MatchersAgree(
    TagsiftInfo *info,
    Tcl_Obj *a,
    Tcl_Obj *b)
{
    Tcl_Interp *interp = info->interp;
    TagsiftInfo *ref = NewTagsiftInfo(interp);
    std::string why;

    try {
	MatcherChoice fast(info, 0);
	why = Differ(interp, "getmatchingblocks", [&](int reference) {
	    return reference ? GetMatchingBlocksReference(ref, a, b)
		    : GetMatchingBlocks(info, a, b);
	});
	if (why.empty()) {
	    why = Differ(interp, "getopcodes", [&](int reference) {
		return reference ? GetOpcodesReference(ref, a, b)
			: GetOpcodes(info, a, b);
	    });
	}
	if (why.empty()) {
	    why = IndexDifference(ref, info);
	}
	int n;
	if (why.empty() && Tcl_ListObjLength(NULL, a, &n) == TCL_OK
		&& Tcl_ListObjLength(NULL, b, &n) == TCL_OK) {
	    std::vector<MatchBlock> autoBlocks, blocks;
	    MatchingBlockList(info, a, b, SEED_AUTO, &autoBlocks);
	    for (SeedMethod m : {SEED_ROWS, SEED_AUTOMATON}) {
		MatchingBlockList(info, a, b, m, &blocks);
		bool same = blocks.size() == autoBlocks.size();
		for (size_t k = 0; same && k < blocks.size(); k++) {
		    same = blocks[k].i == autoBlocks[k].i
			    && blocks[k].j == autoBlocks[k].j
			    && blocks[k].size == autoBlocks[k].size;
		}
		if (why.empty() && !same) {
		    why = "seed methods disagree: " + BlocksString(autoBlocks)
			    + "versus " + BlocksString(blocks);
		}
	    }
	}
    } catch (const std::bad_alloc &) {
	FreeTagsiftInfo(ref);
	Tcl_SetObjResult(interp, Tcl_NewStringObj("out of memory", -1));
	return -1;
    }
    FreeTagsiftInfo(ref);
    return Verdict(interp, why);
}

/*
 * Runs "compare" in both modes on the texts s1 and s2 with the reference
 * matcher (on a record of its own) and the fast one (on info). Returns as
 * MatchersAgree does.
 */
int
ComparesAgree(
    TagsiftInfo *info,
    Tcl_Obj *s1,
    Tcl_Obj *s2)
{
    Tcl_Interp *interp = info->interp;
    TagsiftInfo *ref = NewTagsiftInfo(interp);
    std::string why;

    ref->reference = 1;
    try {
	MatcherChoice fast(info, 0);
	for (int changesOnly = 0; changesOnly < 2 && why.empty();
		changesOnly++) {
	    why = Differ(interp, changesOnly ? "compare -changesonly"
		    : "compare", [&](int reference) {
		return HtmlCompare(reference ? ref : info, s1, s2, changesOnly);
	    });
	}
    } catch (const std::bad_alloc &) {
	FreeTagsiftInfo(ref);
	Tcl_SetObjResult(interp, Tcl_NewStringObj("out of memory", -1));
	return -1;
    }
    FreeTagsiftInfo(ref);
    return Verdict(interp, why);
}
