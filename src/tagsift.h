/*
 * tagsift.h --
 *
 *	The extension's entry: Tagsift_Init and the "tagsift" command, which
 *	hands each call to one of the workers declared in tolist.h,
 *	matcher.h and compare.h.
 */

#ifndef TAGSIFT_H
#define TAGSIFT_H

#include "compare.h"
#include "matcher.h"
#include "tolist.h"

/* Entry point, the one exported symbol. */
#define TAGSIFT_EXPORT __attribute__((visibility("default")))
extern "C" TAGSIFT_EXPORT int Tagsift_Init(Tcl_Interp *interp);
int TagsiftObjCmd(ClientData clientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[]);

#endif /* TAGSIFT_H */
