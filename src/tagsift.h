/*
 * tagsift.h --
 *
 *	Declarations shared by the units of the tagsift extension: the
 *	per-interpreter record and the entry points of the workers.
 */

#ifndef TAGSIFT_H
#define TAGSIFT_H

#include <tcl.h>

#include "blocks.h"
#include "index.h"
#include "interrupt.h"

#include <cstddef>
#include <cstring>
#include <vector>

/*
 * One record per interpreter that loaded the extension. It is the client
 * data of that interpreter's "tagsift" command and the first argument of
 * every worker.
 */
typedef struct TagsiftInfo {
    Tcl_Interp *interp;		/* Receives every worker's value or message. */
    Tcl_Obj *matches;		/* Block list being built; no reference held. */
    ElementIndex *index;	/* The index of the last second sequence:
				 * b2j, popular and cached_b (index.h). */
    MatchScratch *scratch;	/* Working memory of the matching, kept
				 * between calls while they are not large
				 * (ScratchLoan); NULL: none kept. */
    int tclVersion;		/* The interpreter's Tcl as 100 * major +
				 * minor (806 for 8.6), read once at load;
				 * stub entries newer than the version are
				 * never called. 0 when unknown: only the
				 * entries of every 8.x are used. */
} TagsiftInfo;

/* Record lifetime (tagsift.cpp). */
TagsiftInfo *NewTagsiftInfo(Tcl_Interp *interp);
void FreeTagsiftInfo(TagsiftInfo *info);

/*
 * Prepares in for one command call: its poll asks the interpreter whether
 * the call is to stop (a cancel or a resource limit). When Interrupted()
 * has said stop, the worker returns TCL_ERROR and leaves the interpreter
 * result as the poll left it.
 */
void InitInterrupt(TagsiftInfo *info, Interrupt *in);
int TclVersionNumber(const char *version);

/*
 * A loop's work counted in a local and handed to Interrupted() a stride at
 * a time, so that a step of the loop adds to a register rather than to the
 * shared record. Stop() tells whether to stop.
 */
struct LoopWork {
    Interrupt *in;
    long work = 0;

    explicit LoopWork(Interrupt *i) : in(i) {}
    bool Stop(long units) {
	work += units;
	if (work < INTERRUPT_STRIDE) {
	    return false;
	}
	long done = work;
	work = 0;
	return Interrupted(in, done);
    }
};

/*
 * Tcl's limits on the values the extension builds (tagsift.cpp). Each check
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

/* Tokenizer (tolist.cpp). */
int ToList(TagsiftInfo *info, const char *s, int len,
	Interrupt *in = NULL);

/*
 * White space is exactly the six bytes of the POSIX locale's class; no byte
 * at or above 0x80 is white space, so UTF-8 characters are never cut.
 */
inline int
IsSpaceByte(
    unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/*
 * The end of the token that starts at p (p < end): a tag from its "<"
 * through its ">" (or to the end of the text), a word with the white-space
 * byte after it, or a white-space byte alone. Every byte is ordinary but
 * for those three; a NUL byte is an ordinary one.
 */
inline const unsigned char *
TokenEnd(
    const unsigned char *p,
    const unsigned char *end)
{
    if (*p == '<') {
	const void *close = memchr(p, '>', (size_t) (end - p));
	return close != NULL ? (const unsigned char *) close + 1 : end;
    }
    if (IsSpaceByte(*p)) {
	return p + 1;		/* Most tokens between tags. */
    }
    while (p < end && *p != '<' && !IsSpaceByte(*p)) {
	p++;
    }
    return (p < end && IsSpaceByte(*p)) ? p + 1 : p;
}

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

/*
 * Sequence matcher (matcher.cpp): the Tcl lists read into spans for the
 * layer below (blocks.h). The functions without a completion code stop
 * when in says so (in->stopped is then set); a null in never stops.
 */
int ListSpans(Tcl_Interp *interp, Tcl_Obj *list, std::vector<Span> *spans);
void ChainB(TagsiftInfo *info, Tcl_Obj *b, Interrupt *in = NULL);
void FindLongestMatch(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b,
	int alo, int ahi, int blo, int bhi,
	int *besti, int *bestj, int *bestsize, Interrupt *in = NULL);
void Helper(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b,
	int alo, int ahi, int blo, int bhi, Interrupt *in = NULL);
int GetMatchingBlocks(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b);
int GetOpcodes(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b);

/* A block {i j k} as a new Tcl list of three integers. */
inline Tcl_Obj *
NewIntTriple(
    int x, int y, int z)
{
    Tcl_Obj *one[3] = {Tcl_NewIntObj(x), Tcl_NewIntObj(y), Tcl_NewIntObj(z)};
    return Tcl_NewListObj(3, one);
}

/* Marked-up comparison (compare.cpp). */
int IsTag(const char *s, int len);
int EmptyTrimmed(const char *s, int len);

/*
 * Where a rendering goes: measured first (at is NULL, only length grows),
 * then written into a buffer of that length.
 */
struct Output {
    char *at;
    size_t length;

    void Put(const char *s, size_t n) {
	if (at != NULL) {
	    memcpy(at + length, s, n);
	}
	length += n;
    }
};
void TaggedOutput(Output *out, const Sequence &tokens, int start, int end,
	const char *starttag, const char *endtag);
int HtmlCompare(TagsiftInfo *info, Tcl_Obj *s1, Tcl_Obj *s2,
	int changesOnly, Interrupt *in = NULL);

/* Entry point, the one exported symbol. */
#define TAGSIFT_EXPORT __attribute__((visibility("default")))
extern "C" TAGSIFT_EXPORT int Tagsift_Init(Tcl_Interp *interp);
int TagsiftObjCmd(ClientData clientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[]);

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

#endif /* TAGSIFT_H */
