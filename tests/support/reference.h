// The reference matcher, written straight from the method's definition
// over Tcl's hash tables and list values, and the checks of the fast
// matcher against it. Linked into the test binaries, the fuzz targets and
// the benchmark's reference module only.
#pragma once

#include "tagsift.h"

#include <vector>

// The reference's own record: the index as Tcl tables, as the method
// describes it.
struct ReferenceInfo {
    Tcl_Interp *interp;
    Tcl_Obj *matches;     // Block list being built; no reference held.
    Tcl_HashTable b2j;    // Element -> positions value.
    Tcl_HashTable popular;
    char *cached_b;       // String form of the indexed sequence, or NULL.
    int cached_b_length;
};

ReferenceInfo *NewReferenceInfo(Tcl_Interp *interp);
void FreeReferenceInfo(ReferenceInfo *ref);

void ChainBReference(ReferenceInfo *ref, Tcl_Obj *b);
void FindLongestMatchReference(ReferenceInfo *ref, Tcl_Obj *a, Tcl_Obj *b,
                               int alo, int ahi, int blo, int bhi,
                               int *besti, int *bestj, int *bestsize);
void HelperReference(ReferenceInfo *ref, Tcl_Obj *a, Tcl_Obj *b,
                     int alo, int ahi, int blo, int bhi);
int GetMatchingBlocksReference(ReferenceInfo *ref, Tcl_Obj *a, Tcl_Obj *b);
int GetOpcodesReference(ReferenceInfo *ref, Tcl_Obj *a, Tcl_Obj *b);
// "compare" with the reference's opcodes, over the token lists that
// "tolist" makes, rendered value by value (info's interpreter receives
// the result).
int HtmlCompareReference(TagsiftInfo *info, ReferenceInfo *ref, Tcl_Obj *s1,
                         Tcl_Obj *s2, int changesOnly);

// Ways of finding the seeds, for checks that each gives the same blocks:
// the module's policy (with the layout it chooses, or the one named), or
// one way alone over whole windows.
enum SeedMethod { SEED_AUTO, SEED_AUTO_AUTOMATON, SEED_AUTO_SORTED, SEED_ROWS, SEED_AUTOMATON };
// How many windows each way settled under the policy.
struct SeedStats {
    long windows = 0, bounded = 0, scan = 0, probe = 0, ends = 0;
};
// The blocks of the lists a and b (closed by {len(a) len(b) 0}), against
// info's index, which is made to describe b.
void MatchingBlockList(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b,
                       SeedMethod method, std::vector<MatchBlock> *blocks,
                       SeedStats *stats = nullptr);

// The record's index made to describe the list b, as the commands make
// it (a b that is not a list is indexed as the empty list).
void IndexB(TagsiftInfo *info, Tcl_Obj *b);
// The longest block of a window of the lists a and b, as the division
// finds it; a window reaching outside the sequences is searched where it
// lies inside them, and without a seed the block starts at (alo, blo).
void LongestMatchOf(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b, int alo, int ahi, int blo,
                    int bhi, int *besti, int *bestj, int *bestsize);

// "" when the two indexes describe the same sequence alike, else what
// differs first.
std::string IndexDifference(ReferenceInfo *ref, const ElementIndex &index);

// The reference (on a record of its own) and the fast matcher (on info,
// with whatever index it holds) over a and b: blocks, opcodes, the index
// left behind and each way of finding seeds. 1 when all agree; 0 with the
// first difference as the interpreter result; -1 out of memory.
int MatchersAgree(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b);
// "compare" in both modes, likewise.
int ComparesAgree(TagsiftInfo *info, Tcl_Obj *s1, Tcl_Obj *s2);
