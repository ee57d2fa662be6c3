/*
 * matcher.cpp --
 *
 *	The sequence matcher's Tcl side: the getmatchingblocks and
 *	getopcodes workers. The lists' elements are read where they are,
 *	by their string forms, the second list indexed by its string form,
 *	and handed to the layer below (blocks.h); elements are compared by
 *	those bytes.
 */

#include "matcher.h"

#include <climits>
#include <cstddef>
#include <vector>

/*
 * The elements of a list, read where they are by their string forms,
 * which are made where missing (they stay valid while the list's elements
 * are held, ListHold). Fails, with Tcl's message in interp when there is
 * one, where the list cannot be read or an element's string form, not
 * made yet, is more than Tcl can hold; and when the host says stop.
 */
bool
ListElements(
    Tcl_Interp *interp,
    Tcl_Obj *list,
    Sequence *elements,
    Interrupt *interrupt)
{
    int n;
    Tcl_Obj **v;

    if (Tcl_ListObjGetElements(interp, list, &n, &v) != TCL_OK) {
	return false;
    }
    LoopWork work(interrupt);
    for (int k = 0; k < n; k++) {
	if (v[k]->bytes == NULL) {
	    if (!StringFormFits(v[k])) {
		return StringLengthFits(interp, (size_t) TCL_VALUE_MAX + 1);
	    }
	    Tcl_GetString(v[k]);
	}
	if (work.Stop(1)) {
	    return false;
	}
    }
    *elements = Sequence((const void *const *) v, offsetof(Tcl_Obj, bytes),
	    offsetof(Tcl_Obj, length), n);
    return true;
}

/*
 * Whether every element of a list has a string form or one Tcl can hold;
 * Tcl's message in interp where one does not. False too when the host
 * says stop.
 */
static bool
ElementsFit(
    Tcl_Interp *interp,
    Tcl_Obj *list,
    Interrupt *interrupt)
{
    int n;
    Tcl_Obj **v;

    if (Tcl_ListObjGetElements(interp, list, &n, &v) != TCL_OK) {
	return false;
    }
    LoopWork work(interrupt);
    for (int k = 0; k < n; k++) {
	if (v[k]->bytes == NULL && !StringFormFits(v[k])) {
	    return StringLengthFits(interp, (size_t) TCL_VALUE_MAX + 1);
	}
	if (work.Stop(1)) {
	    return false;
	}
    }
    return true;
}

/*
 * Keeps the elements of a list alive until the call ends. A handler that
 * a poll runs may give the list's value another type (string length
 * $list does), which frees its elements unless something else holds
 * them: a private list value shares them, without a string form.
 */
class ListHold {
  public:
    explicit ListHold(Tcl_Obj *list) : hold_(NULL) {
	const Tcl_ObjType *listType = Tcl_GetObjType("list");
	if (listType != NULL && list->typePtr == listType
		&& listType->dupIntRepProc != NULL) {
	    hold_ = Tcl_NewObj();
	    Tcl_IncrRefCount(hold_);
	    Tcl_InvalidateStringRep(hold_);
	    listType->dupIntRepProc(list, hold_);
	}
    }
    ~ListHold() {
	if (hold_ != NULL) {
	    Tcl_DecrRefCount(hold_);
	}
    }
    ListHold(const ListHold &) = delete;
    ListHold &operator=(const ListHold &) = delete;

  private:
    Tcl_Obj *hold_;
};

/* Work units of making one item of a result (a few values). */
enum { RESULT_WORK = 256 };

/*
 * Makes index describe the list b, whose elements are read as elements,
 * identified by b's string form: the index stays as it is while that
 * form equals the one indexed last. False when the host said stop.
 */
bool
IndexList(
    ElementIndex *index,
    Tcl_Obj *b,
    const Sequence &elements,	/* Its elements. */
    Interrupt *interrupt)
{
    int blen = 0;
    const char *bstr = "";
    IndexedForm form = FORM_LIST;

    /*
     * A list whose string form Tcl could not hold (its elements shared
     * many times over, say) is indexed all the same, but kept for no
     * other call: it cannot be told again without that form.
     */
    if (StringFormFits(b)) {
	bstr = Tcl_GetStringFromObj(b, &blen);
    } else {
	form = FORM_NONE;
    }
    return ChainB(index, form, bstr, blen, elements, interrupt);
}

/*
 * Reads both lists' elements and makes index describe b, reading b
 * once for both. False, with Tcl's message in interp when there is one,
 * where a list cannot be read, or when the host said stop.
 */
static bool
ReadAndIndex(
    ElementIndex *index,
    Tcl_Interp *interp,
    Tcl_Obj *a,
    Tcl_Obj *b,
    Sequence *as,
    Sequence *bs,
    Interrupt *interrupt)
{
    return ListElements(interp, b, bs, interrupt)
	    && IndexList(index, b, *bs, interrupt)
	    && ListElements(interp, a, as, interrupt);
}

/*
 * The matching blocks of the lists a and b, in ascending order, without
 * the closing block. Everything the computation changes is its own or
 * lent to it by the record (the index, the working memory), so that a
 * call made from a handler its poll runs can neither disturb it nor be
 * disturbed. False, with Tcl's message in interp when there is one, where
 * a list cannot be read, or when the host said stop.
 */
bool
MatchLists(
    TagsiftInfo *info,
    Tcl_Interp *interp,
    Tcl_Obj *a,
    Tcl_Obj *b,
    Interrupt *interrupt,
    std::vector<MatchBlock> *blocks)
{
    Sequence as, bs;
    IndexLoan index(info);

    if (!ReadAndIndex(index.Get(), interp, a, b, &as, &bs, interrupt)) {
	return false;
    }
    ScratchLoan scratch(info);
    scratch.Count((size_t) as.Length() + (size_t) bs.Length());
    return MatchingBlocks(*index.Get(), as, bs,
	    {0, as.Length(), 0, bs.Length()}, interrupt, blocks,
	    scratch.Get());
}

/*
 * Leaves as the interpreter result the list of n values made by make(k),
 * k = 0, ..., n - 1; the values made are freed when the host says stop.
 */
template <typename Make>
static int
ListResult(
    Tcl_Interp *interp,
    size_t n,
    Make make,
    Interrupt *interrupt)
{
    std::vector<Tcl_Obj *> list;

    if (!ListLengthFits(interp, n)) {
	return TCL_ERROR;
    }
    list.reserve(n);
    for (size_t k = 0; k < n; k++) {
	if (Interrupted(interrupt, RESULT_WORK)) {
	    for (Tcl_Obj *made : list) {
		Tcl_IncrRefCount(made);
		Tcl_DecrRefCount(made);
	    }
	    return TCL_ERROR;
	}
	list.push_back(make(k));
    }
    Tcl_SetObjResult(interp, Tcl_NewListObj((int) list.size(), list.data()));
    return TCL_OK;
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
    Tcl_Interp *interp = info->interp;
    std::vector<MatchBlock> blocks;
    Interrupt interrupt;
    int lena, lenb;

    if (Tcl_ListObjLength(interp, a, &lena) != TCL_OK
	    || Tcl_ListObjLength(interp, b, &lenb) != TCL_OK) {
	return TCL_ERROR;
    }
    ListHold holdA(a), holdB(b);
    InitInterrupt(info, &interrupt);
    if (!ElementsFit(interp, a, &interrupt)
	    || !ElementsFit(interp, b, &interrupt)
	    || !MatchLists(info, interp, a, b, &interrupt, &blocks)) {
	return TCL_ERROR;
    }
    blocks.push_back({lena, lenb, 0});
    return ListResult(interp, blocks.size(), [&](size_t k) {
	const MatchBlock &m = blocks[k];
	return NewIntTriple(m.i, m.j, m.size);
    }, &interrupt);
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
    std::vector<MatchBlock> blocks;
    std::vector<Opcode> opcodes;
    Interrupt interrupt;
    int lena, lenb;

    if (Tcl_ListObjLength(interp, a, &lena) != TCL_OK
	    || Tcl_ListObjLength(interp, b, &lenb) != TCL_OK) {
	return TCL_ERROR;
    }
    ListHold holdA(a), holdB(b);
    InitInterrupt(info, &interrupt);
    if (!MatchLists(info, interp, a, b, &interrupt, &blocks)) {
	return TCL_ERROR;
    }
    blocks.push_back({lena, lenb, 0});
    OpcodeList(blocks, &opcodes);
    return ListResult(interp, opcodes.size(), [&](size_t k) {
	const Opcode &op = opcodes[k];
	Tcl_Obj *one[5] = {
	    Tcl_NewStringObj(OpcodeName(op.tag), -1), Tcl_NewIntObj(op.i1),
	    Tcl_NewIntObj(op.i2), Tcl_NewIntObj(op.j1), Tcl_NewIntObj(op.j2)
	};
	return Tcl_NewListObj(5, one);
    }, &interrupt);
}
