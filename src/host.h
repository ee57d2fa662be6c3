/*
 * host.h --
 *
 *	What the workers ask of the interpreter that hosts them: the
 *	per-interpreter record with the memory it lends to one computation
 *	at a time, the poll that asks whether a call is to stop, the checks
 *	of Tcl's limits on the values a worker makes, and small helpers for
 *	results. The workers (tolist.cpp, matcher.cpp, compare.cpp) stand on
 *	this unit; the entry (tagsift.cpp) stands on both.
 */

#ifndef TAGSIFT_HOST_H
#define TAGSIFT_HOST_H

#include <tcl.h>

#include "blocks.h"
#include "index.h"
#include "interrupt.h"

#include <cstddef>
#include <cstring>

/*
 * One record per interpreter that loaded the extension. It is the client
 * data of that interpreter's "tagsift" command and the first argument of
 * every worker.
 */
typedef struct TagsiftInfo {
    Tcl_Interp *interp;		/* Receives every worker's value or message. */
    ElementIndex *index;	/* The index of the last second sequence:
				 * b2j, popular and cached_b (index.h),
				 * lent to one computation at a time
				 * (IndexLoan); NULL while lent. */
    MatchScratch *scratch;	/* Working memory of the matching, kept
				 * between calls while they are not large
				 * (ScratchLoan); NULL: none kept. */
    int tclVersion;		/* The interpreter's Tcl as 100 * major +
				 * minor (806 for 8.6), read once at load;
				 * stub entries newer than the version are
				 * never called. 0 when unknown: only the
				 * entries of every 8.x are used. */
} TagsiftInfo;

/* Record lifetime. */
TagsiftInfo *NewTagsiftInfo(Tcl_Interp *interp);
void FreeTagsiftInfo(TagsiftInfo *info);

/*
 * Prepares in for one command call: its poll asks the interpreter whether
 * the call is to stop (a cancel or a resource limit). When Interrupted()
 * has said stop, the worker returns TCL_ERROR and leaves the interpreter
 * result as the poll left it.
 */
void InitInterrupt(TagsiftInfo *info, Interrupt *interrupt);
int TclVersionNumber(const char *version);

/*
 * A loop's work counted in a local and handed to Interrupted() a stride at
 * a time, so that a step of the loop adds to a register rather than to the
 * shared record. Stop() tells whether to stop.
 */
struct LoopWork {
    Interrupt *interrupt;
    long work = 0;

    explicit LoopWork(Interrupt *i) : interrupt(i) {}
    bool Stop(long units) {
	work += units;
	if (work < INTERRUPT_STRIDE) {
	    return false;
	}
	long done = work;
	work = 0;
	return Interrupted(interrupt, done);
    }
};

/*
 * Tcl's limits on the values the extension builds. Each check
 * comes before the value is made: Tcl ends the process (a panic) when asked
 * for a value past its limits. The Fits functions leave Tcl's message and
 * error code {TCL MEMORY} in interp when the value would not fit.
 */
enum { TCL_VALUE_MAX = 2147483647 };	/* Bytes of a string form. */
int TclListMax(void);
int ListLengthFits(Tcl_Interp *interp, size_t length);
int StringLengthFits(Tcl_Interp *interp, size_t length);
int StringFormFits(Tcl_Obj *obj);
int ArgumentStringFits(Tcl_Interp *interp, Tcl_Obj *obj);

/*
 * The record's working memory, lent to one computation (made when the
 * record has none) and given back on every way out. A call made from
 * inside another (by a handler its poll ran) finds none and makes its own.
 * After a computation on more than SCRATCH_KEPT elements in all, the
 * memory is freed rather than kept: it would hold tens of MB in an
 * interpreter that may not compare again.
 */
enum { SCRATCH_KEPT = 1 << 22 };
class ScratchLoan {
  public:
    explicit ScratchLoan(TagsiftInfo *info) : info_(info), s_(info->scratch) {
	info->scratch = NULL;
	if (s_ == NULL) {
	    s_ = new MatchScratch();
	}
    }
    ~ScratchLoan() {
	if (info_->scratch == NULL && elements_ <= (size_t) SCRATCH_KEPT) {
	    info_->scratch = s_;
	} else {
	    delete s_;
	}
    }
    ScratchLoan(const ScratchLoan &) = delete;
    ScratchLoan &operator=(const ScratchLoan &) = delete;

    MatchScratch *Get() const { return s_; }
    /* The elements of the computation, which decide whether to keep. */
    void Count(size_t elements) { elements_ = elements; }

  private:
    TagsiftInfo *info_;
    MatchScratch *s_;
    size_t elements_ = 0;
};

/* An empty index, and its release. */
ElementIndex *NewElementIndex(void);
void FreeElementIndex(ElementIndex *index);

/*
 * The record's index, lent to one computation and given back on every way
 * out, so that nothing else changes it while the computation reads it: a
 * call made from inside another (by a handler its poll ran) finds none
 * and indexes its second sequence in an index of its own. Of two indexes
 * given back, the later is kept, unless it was left unbuilt (by a stop)
 * and the other was not.
 */
class IndexLoan {
  public:
    explicit IndexLoan(TagsiftInfo *info) : info_(info), index_(info->index) {
	info->index = NULL;
	if (index_ == NULL) {
	    index_ = NewElementIndex();
	}
    }
    ~IndexLoan() {
	ElementIndex *kept = info_->index;
	if (kept != NULL && (index_->built || !kept->built)) {
	    FreeElementIndex(kept);
	    kept = NULL;
	}
	if (kept == NULL) {
	    info_->index = index_;
	} else {
	    FreeElementIndex(index_);
	}
    }
    IndexLoan(const IndexLoan &) = delete;
    IndexLoan &operator=(const IndexLoan &) = delete;

    ElementIndex *Get() const { return index_; }

  private:
    TagsiftInfo *info_;
    ElementIndex *index_;
};

/*
 * Holds one reference to a Tcl value and gives it back on every way out of
 * the scope, so that a worker's early returns cannot leak or free too soon.
 */
struct ObjRef {
    Tcl_Obj *obj;
    explicit ObjRef(Tcl_Obj *o) : obj(o) { if (obj) Tcl_IncrRefCount(obj); }
    ~ObjRef() { if (obj) Tcl_DecrRefCount(obj); }
    ObjRef(const ObjRef &) = delete;
    ObjRef &operator=(const ObjRef &) = delete;
};

/* A block {i j k} as a new Tcl list of three integers. */
inline Tcl_Obj *
NewIntTriple(
    int x, int y, int z)
{
    Tcl_Obj *one[3] = {Tcl_NewIntObj(x), Tcl_NewIntObj(y), Tcl_NewIntObj(z)};
    return Tcl_NewListObj(3, one);
}

#endif /* TAGSIFT_HOST_H */
