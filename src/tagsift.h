/*
 * tagsift.h --
 *
 *	Declarations shared by the units of the tagsift extension: the
 *	per-interpreter record and the entry points of the workers.
 */

#ifndef TAGSIFT_H
#define TAGSIFT_H

#include <tcl.h>

#include "interrupt.h"

#include <cstddef>
#include <vector>

/*
 * One record per interpreter that loaded the extension. It is the client
 * data of that interpreter's "tagsift" command and the first argument of
 * every worker.
 */
typedef struct TagsiftInfo {
    Tcl_Interp *interp;		/* Receives every worker's value or message. */
    Tcl_Obj *matches;		/* Block list being built; no reference held. */
    Tcl_HashTable *b2j;		/* Element of the indexed sequence -> positions. */
    Tcl_HashTable *popular;	/* Elements too frequent to index (keys only). */
    char *cached_b;		/* String form of the indexed sequence, or NULL. */
    int cached_b_length;	/* Its length in bytes (it may hold NULs). */
    int reference;		/* Nonzero: the command's matching runs on the
				 * reference matcher (reference.cpp). Set
				 * only in the benchmark's reference module
				 * and by tests. */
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
int IsSpaceByte(unsigned char c);

/* Sequence matcher (matcher.cpp). */
void ChainB(TagsiftInfo *info, Tcl_Obj *b);
void ClearIndex(TagsiftInfo *info);
int IndexIsFor(TagsiftInfo *info, const char *bstr, int blen);
void RememberIndexed(TagsiftInfo *info, const char *bstr, int blen);
int HasNulByte(Tcl_Obj *elem);
void FindLongestMatch(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b,
	int alo, int ahi, int blo, int bhi,
	int *besti, int *bestj, int *bestsize);
void Helper(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b,
	int alo, int ahi, int blo, int bhi);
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

/* A matching block: a[i, i+size) equals b[j, j+size). */
struct MatchBlock {
    int i, j, size;
};

/* An edit opcode: turns a[i1, i2) into b[j1, j2). */
struct Opcode {
    enum Tag { EQUAL, REPLACE, DELETE, INSERT } tag;
    int i1, i2, j1, j2;
};
const char *OpcodeName(Opcode::Tag tag);

/*
 * How the fast matcher finds the longest seed of a window. All give the
 * same results; SEED_AUTO picks per window, the others exist so that the
 * tests can check each way on its own.
 */
enum SeedMethod {
    SEED_AUTO,		/* Runs known, else rows, else automaton. */
    SEED_ROWS,		/* The rows of the window, over flat arrays. */
    SEED_AUTOMATON	/* A suffix automaton of the window of b. */
};
/* How many windows each way settled, for tests that must reach them all. */
struct SeedStats {
    long windows = 0;		/* Windows searched. */
    long bounded = 0;		/* Settled by the bound alone (no search). */
    long scan = 0;		/* Settled from the runs known (the whole-
				 * sequence scan or earlier searches). */
    long rows = 0;		/* Settled by searching (open) rows. */
    long automaton = 0;		/* By a window automaton. */
};
void MatchingBlockList(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b,
	SeedMethod method, std::vector<MatchBlock> *blocks,
	SeedStats *stats = NULL);
void OpcodeList(const std::vector<MatchBlock> &blocks,
	std::vector<Opcode> *opcodes);

/* Reference matcher (reference.cpp). */
void ChainBReference(TagsiftInfo *info, Tcl_Obj *b);
void FindLongestMatchReference(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b,
	int alo, int ahi, int blo, int bhi,
	int *besti, int *bestj, int *bestsize);
void HelperReference(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b,
	int alo, int ahi, int blo, int bhi);
int GetMatchingBlocksReference(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b);
int GetOpcodesReference(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b);
int MatchersAgree(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b);
int ComparesAgree(TagsiftInfo *info, Tcl_Obj *s1, Tcl_Obj *s2);

/* Marked-up comparison (compare.cpp). */
int IsTag(const char *s, int len);
int EmptyTrimmed(const char *s, int len);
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
