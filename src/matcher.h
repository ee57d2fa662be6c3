/*
 * matcher.h --
 *
 *	The getmatchingblocks and getopcodes workers, and the reading of Tcl
 *	lists into the sequences the matching takes.
 */

#ifndef TAGSIFT_MATCHER_H
#define TAGSIFT_MATCHER_H

#include "host.h"

#include <vector>

/*
 * The Tcl lists read as sequences for the layer below (blocks.h). The
 * functions without a completion code return false when the host said
 * stop; a null interrupt never stops.
 */
bool ListElements(Tcl_Interp *interp, Tcl_Obj *list, Sequence *elements,
	Interrupt *interrupt);
bool IndexList(ElementIndex *index, Tcl_Obj *b, const Sequence &elements,
	Interrupt *interrupt);
bool MatchLists(TagsiftInfo *info, Tcl_Interp *interp, Tcl_Obj *a,
	Tcl_Obj *b, Interrupt *interrupt, std::vector<MatchBlock> *blocks);
int GetMatchingBlocks(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b);
int GetOpcodes(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b);

#endif /* TAGSIFT_MATCHER_H */
