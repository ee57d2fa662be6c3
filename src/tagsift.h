/*
 * tagsift.h --
 *
 *	Declarations shared by the units of the tagsift extension: the
 *	per-interpreter record and the entry points of the workers.
 */

#ifndef TAGSIFT_H
#define TAGSIFT_H

#include <tcl.h>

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
} TagsiftInfo;

/* Record lifetime (tagsift.cpp). */
TagsiftInfo *NewTagsiftInfo(Tcl_Interp *interp);
void FreeTagsiftInfo(TagsiftInfo *info);

/* Tokenizer (tolist.cpp). */
int ToList(TagsiftInfo *info, const char *s);
int IsSpaceByte(unsigned char c);

/* Sequence matcher (matcher.cpp). */
void ChainB(TagsiftInfo *info, Tcl_Obj *b);
void ClearIndex(TagsiftInfo *info);
void FindLongestMatch(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b,
	int alo, int ahi, int blo, int bhi,
	int *besti, int *bestj, int *bestsize);
void Helper(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b,
	int alo, int ahi, int blo, int bhi);
int GetMatchingBlocks(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b);
int GetOpcodes(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b);

/* Marked-up comparison (compare.cpp). */
int IsTag(const char *s);
int EmptyTrimmed(const char *s);
void TaggedOutput(Tcl_Obj *out, Tcl_Obj *list, int start, int end,
	const char *starttag, const char *endtag);
int HtmlCompare(TagsiftInfo *info, Tcl_Obj *s1, Tcl_Obj *s2,
	int changesOnly);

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
