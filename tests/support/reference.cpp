/*
 * reference.cpp --
 *
 *	The reference sequence matcher: the longest-matching-block method
 *	written straight from its definition, with the index read through
 *	Tcl's hash tables and list values on every visit and two scratch hash
 *	tables per window. It is slow on large inputs (the seed search visits
 *	every position of every row's element) but simple to check by eye;
 *	the module's matcher must give exactly its results, which the tests
 *	and MatchersAgree() verify. The benchmark's reference module runs the
 *	tagsift command on it.
 */

#include "reference.h"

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

ReferenceInfo *
NewReferenceInfo(
    Tcl_Interp *interp)
{
    ReferenceInfo *ref = (ReferenceInfo *) Tcl_Alloc(sizeof(ReferenceInfo));
    ref->interp = interp;
    ref->matches = NULL;
    Tcl_InitHashTable(&ref->b2j, TCL_STRING_KEYS);
    Tcl_InitHashTable(&ref->popular, TCL_STRING_KEYS);
    ref->cached_b = NULL;
    ref->cached_b_length = 0;
    return ref;
}

/* Empties both index tables, releasing every positions value of b2j. */
static void
ClearIndex(
    ReferenceInfo *ref)
{
    Tcl_HashSearch search;

    Tcl_DeleteHashTable(&ref->popular);
    Tcl_InitHashTable(&ref->popular, TCL_STRING_KEYS);
    for (Tcl_HashEntry *e = Tcl_FirstHashEntry(&ref->b2j, &search);
	    e != NULL; e = Tcl_NextHashEntry(&search)) {
	Tcl_DecrRefCount((Tcl_Obj *) Tcl_GetHashValue(e));
    }
    Tcl_DeleteHashTable(&ref->b2j);
    Tcl_InitHashTable(&ref->b2j, TCL_STRING_KEYS);
}

void
FreeReferenceInfo(
    ReferenceInfo *ref)
{
    ClearIndex(ref);
    Tcl_DeleteHashTable(&ref->b2j);
    Tcl_DeleteHashTable(&ref->popular);
    if (ref->cached_b != NULL) {
	Tcl_Free(ref->cached_b);
    }
    Tcl_Free((char *) ref);
}

/*
 * Whether an element's string form holds a NUL byte. The index's string
 * keys would end at the NUL and take different elements for the same, so
 * such an element is never indexed: it opens no seed and joins a block
 * only by the widening, which compares whole strings.
 */
static int
HasNulByte(
    Tcl_Obj *elem)
{
    int len;
    const char *s = Tcl_GetStringFromObj(elem, &len);
    return memchr(s, 0, (size_t) len) != NULL;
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
    ReferenceInfo *info,
    Tcl_Obj *b)
{
    int length, blen;
    const char *bstr = Tcl_GetStringFromObj(b, &blen);

    /* The string form is compared whole: it may hold NUL bytes. */
    if (info->cached_b != NULL && info->cached_b_length == blen
	    && memcmp(info->cached_b, bstr, (size_t) blen) == 0) {
	return;
    }
    if (info->cached_b != NULL) {
	Tcl_Free(info->cached_b);
    }
    info->cached_b = Tcl_Alloc((unsigned) blen + 1);
    memcpy(info->cached_b, bstr, (size_t) blen);
    info->cached_b[blen] = '\0';
    info->cached_b_length = blen;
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
	Tcl_HashEntry *entry = Tcl_FindHashEntry(&info->b2j, key);

	if (entry != NULL) {
	    Tcl_Obj *indicesObj = (Tcl_Obj *) Tcl_GetHashValue(entry);
	    int ispopular = 0;
	    int numindices;

	    if (length > 199
		    && Tcl_ListObjLength(NULL, indicesObj, &numindices) == TCL_OK
		    && numindices * 100 > length) {
		int isNew;
		ispopular = 1;
		Tcl_CreateHashEntry(&info->popular, key, &isNew);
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
	    entry = Tcl_CreateHashEntry(&info->b2j, key, &isNew);
	    Tcl_SetHashValue(entry, first);
	}
    }

    /*
     * An occurrence after the one that made an element popular starts a
     * fresh entry; drop every such entry.
     */
    Tcl_HashSearch search;
    for (Tcl_HashEntry *p = Tcl_FirstHashEntry(&info->popular, &search);
	    p != NULL; p = Tcl_NextHashEntry(&search)) {
	const char *key = (const char *) Tcl_GetHashKey(&info->popular, p);
	Tcl_HashEntry *entry = Tcl_FindHashEntry(&info->b2j, key);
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
    ReferenceInfo *info,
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
	    entry = Tcl_FindHashEntry(&info->b2j, Tcl_GetString(elem));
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
    ReferenceInfo *info,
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
    ReferenceInfo *info,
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
    ReferenceInfo *info,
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
 * The opcodes of the reference matcher, read back from its result list.
 */
static int
ReferenceOpcodes(
    ReferenceInfo *ref,
    Tcl_Obj *a,
    Tcl_Obj *b,
    std::vector<Opcode> *opcodes)
{
    Tcl_Interp *interp = ref->interp;

    if (GetOpcodesReference(ref, a, b) != TCL_OK) {
	return TCL_ERROR;
    }
    ObjRef list(Tcl_GetObjResult(interp));
    int opc;
    Tcl_Obj **opv;
    if (Tcl_ListObjGetElements(interp, list.obj, &opc, &opv) != TCL_OK) {
	return TCL_ERROR;
    }
    for (int n = 0; n < opc; n++) {
	int fc;
	Tcl_Obj **fv;
	Opcode op;

	if (Tcl_ListObjGetElements(NULL, opv[n], &fc, &fv) != TCL_OK
		|| fc != 5
		|| Tcl_GetIntFromObj(NULL, fv[1], &op.i1) != TCL_OK
		|| Tcl_GetIntFromObj(NULL, fv[2], &op.i2) != TCL_OK
		|| Tcl_GetIntFromObj(NULL, fv[3], &op.j1) != TCL_OK
		|| Tcl_GetIntFromObj(NULL, fv[4], &op.j2) != TCL_OK) {
	    continue;
	}
	const char *tag = Tcl_GetString(fv[0]);
	if (strcmp(tag, "replace") == 0) {
	    op.tag = Opcode::REPLACE;
	} else if (strcmp(tag, "delete") == 0) {
	    op.tag = Opcode::DELETE;
	} else if (strcmp(tag, "insert") == 0) {
	    op.tag = Opcode::INSERT;
	} else if (strcmp(tag, "equal") == 0) {
	    op.tag = Opcode::EQUAL;
	} else {
	    continue;
	}
	opcodes->push_back(op);
    }
    return TCL_OK;
}

/*
 * The rendering as the method describes it, over the token lists: each
 * token appended to a string value, wrappers opened and closed around
 * structural tags and white space.
 */
static void
AppendText(
    Tcl_Obj *out,
    const char *text)
{
    if (*text != '\0') {
	Tcl_AppendToObj(out, text, (int) strlen(text));
    }
}

static void
TaggedOutputReference(
    Tcl_Obj *out,
    Tcl_Obj *list,
    int start, int end,
    const char *starttag,
    const char *endtag)
{
    int intag = 0;
    int objc;
    Tcl_Obj **objv;

    if (Tcl_ListObjGetElements(NULL, list, &objc, &objv) != TCL_OK) {
	return;
    }
    for (int k = start; k <= end; k++) {
	if (k < 0 || k >= objc) {
	    break;
	}
	int len;
	const char *s = Tcl_GetStringFromObj(objv[k], &len);
	if (IsTag(s, len)) {
	    if (intag) {
		AppendText(out, endtag);
		intag = 0;
	    }
	} else if (!intag && !EmptyTrimmed(s, len)) {
	    AppendText(out, starttag);
	    intag = 1;
	}
	Tcl_AppendToObj(out, s, len);
    }
    if (intag) {
	AppendText(out, endtag);
    }
}

static int
RenderReference(
    Tcl_Interp *interp,
    Tcl_Obj *a,
    Tcl_Obj *b,
    const std::vector<Opcode> &opcodes,
    int changesOnly)
{
    ObjRef out(Tcl_NewStringObj("", 0));
    int bc;
    Tcl_Obj **bv;

    if (Tcl_ListObjGetElements(NULL, b, &bc, &bv) != TCL_OK) {
	bc = 0;
    }
    for (const Opcode &op : opcodes) {
	switch (op.tag) {
	case Opcode::REPLACE:
	    TaggedOutputReference(out.obj, a, op.i1, op.i2 - 1, "<del>", "</del>");
	    TaggedOutputReference(out.obj, b, op.j1, op.j2 - 1, "<ins>", "</ins>");
	    break;
	case Opcode::DELETE:
	    TaggedOutputReference(out.obj, a, op.i1, op.i2 - 1, "<del>", "</del>");
	    break;
	case Opcode::INSERT:
	    TaggedOutputReference(out.obj, b, op.j1, op.j2 - 1, "<ins>", "</ins>");
	    break;
	case Opcode::EQUAL:
	    if (changesOnly) {
		Tcl_AppendToObj(out.obj, " ... ", 5);
	    } else {
		for (int k = op.j1; k < op.j2; k++) {
		    if (k >= 0 && k < bc) {
			Tcl_AppendObjToObj(out.obj, bv[k]);
		    }
		}
	    }
	    break;
	}
    }
    Tcl_SetObjResult(interp, out.obj);
    return TCL_OK;
}

int
HtmlCompareReference(
    TagsiftInfo *info,
    ReferenceInfo *ref,
    Tcl_Obj *s1,
    Tcl_Obj *s2,
    int changesOnly)
{
    Tcl_Interp *interp = info->interp;
    int len1, len2;
    const char *text1 = Tcl_GetStringFromObj(s1, &len1);
    const char *text2 = Tcl_GetStringFromObj(s2, &len2);

    if (ToList(info, text1, len1) != TCL_OK) {
	return TCL_ERROR;
    }
    ObjRef a(Tcl_GetObjResult(interp));
    if (ToList(info, text2, len2) != TCL_OK) {
	return TCL_ERROR;
    }
    ObjRef b(Tcl_GetObjResult(interp));
    std::vector<Opcode> opcodes;
    if (ReferenceOpcodes(ref, a.obj, b.obj, &opcodes) != TCL_OK) {
	return TCL_ERROR;
    }
    return RenderReference(interp, a.obj, b.obj, opcodes, changesOnly);
}
