/*
 * tagsift.cpp --
 *
 *	Extension entry, the per-interpreter record and the dispatch of the
 *	"tagsift" command's subcommands.
 */

#include "tagsift.h"

#include <cstring>
#include <exception>
#include <new>

TagsiftInfo *
NewTagsiftInfo(
    Tcl_Interp *interp)
{
    TagsiftInfo *info = (TagsiftInfo *) Tcl_Alloc(sizeof(TagsiftInfo));

    info->interp = interp;
    info->matches = NULL;
    /* Made empty, without allocating: it cannot throw. */
    info->index = new (Tcl_Alloc(sizeof(ElementIndex))) ElementIndex();
    return info;
}

/*
 * Releases the record with its index. Called when the command goes away,
 * whether the interpreter is deleted or the command is renamed away or
 * created again by a second load.
 */
void
FreeTagsiftInfo(
    TagsiftInfo *info)
{
    info->index->~ElementIndex();
    Tcl_Free((char *) info->index);
    Tcl_Free((char *) info);
}

void
InitInterrupt(
    TagsiftInfo *info,
    Interrupt *in)
{
    (void) info;
    in->poll = NULL;
    in->data = NULL;
    in->budget = INTERRUPT_STRIDE;
    in->stopped = 0;
}

static void
TagsiftDeleteProc(
    ClientData clientData)
{
    FreeTagsiftInfo((TagsiftInfo *) clientData);
}

/*
 * The workers below the dispatcher use standard containers here and there;
 * nothing they throw may unwind into Tcl's C frames.
 */
template <typename Worker>
static int
Guarded(
    Tcl_Interp *interp,
    Worker worker)
{
    try {
	return worker();
    } catch (const std::bad_alloc &) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(
		"not enough memory to complete the tagsift command", -1));
    } catch (const std::exception &e) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
    } catch (...) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(
		"internal error in the tagsift command", -1));
    }
    return TCL_ERROR;
}

int
TagsiftObjCmd(
    ClientData clientData,	/* The interpreter's TagsiftInfo record. */
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    TagsiftInfo *info = (TagsiftInfo *) clientData;

    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "op ?args?");
	return TCL_ERROR;
    }
    const char *op = Tcl_GetString(objv[1]);

    /*    tagsift compare s1 s2 ?-changesonly? */
    if (strcmp(op, "compare") == 0) {
	int changesOnly;
	if (objc == 5 && strcmp(Tcl_GetString(objv[4]), "-changesonly") == 0) {
	    changesOnly = 1;
	} else if (objc == 4) {
	    changesOnly = 0;
	} else {
	    Tcl_WrongNumArgs(interp, 2, objv, "s1 s2 ?-changesonly?");
	    return TCL_ERROR;
	}
	return Guarded(interp, [&] {
	    return HtmlCompare(info, objv[2], objv[3], changesOnly);
	});
    }

    /*    tagsift getmatchingblocks a b */
    if (strcmp(op, "getmatchingblocks") == 0) {
	if (objc != 4) {
	    Tcl_WrongNumArgs(interp, 2, objv, "a b");
	    return TCL_ERROR;
	}
	return Guarded(interp, [&] {
	    return GetMatchingBlocks(info, objv[2], objv[3]);
	});
    }

    /*    tagsift tolist s */
    if (strcmp(op, "tolist") == 0) {
	if (objc != 3) {
	    Tcl_WrongNumArgs(interp, 2, objv, "s");
	    return TCL_ERROR;
	}
	return Guarded(interp, [&] {
	    int len;
	    const char *s = Tcl_GetStringFromObj(objv[2], &len);
	    return ToList(info, s, len);
	});
    }

    /*    tagsift getopcodes a b */
    if (strcmp(op, "getopcodes") == 0) {
	if (objc != 4) {
	    Tcl_WrongNumArgs(interp, 2, objv, "a b");
	    return TCL_ERROR;
	}
	return Guarded(interp, [&] {
	    return GetOpcodes(info, objv[2], objv[3]);
	});
    }

    Tcl_SetObjResult(interp, Tcl_NewStringObj("bad option", -1));
    return TCL_ERROR;
}

extern "C" TAGSIFT_EXPORT int
Tagsift_Init(
    Tcl_Interp *interp)
{
#ifdef USE_TCL_STUBS
    if (Tcl_InitStubs(interp, "8.3", 0) == NULL) {
	return TCL_ERROR;
    }
#endif
    TagsiftInfo *info = NewTagsiftInfo(interp);
    Tcl_CreateObjCommand(interp, "tagsift", TagsiftObjCmd, info,
	    TagsiftDeleteProc);
    return TCL_OK;
}
