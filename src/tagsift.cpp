/*
 * tagsift.cpp --
 *
 *	Extension entry and the dispatch of the "tagsift" command's
 *	subcommands to the workers.
 */

#include "tagsift.h"

#include <cstring>
#include <exception>
#include <new>

static void
FreeInfoProc(
    char *blockPtr)
{
    FreeTagsiftInfo((TagsiftInfo *) blockPtr);
}

/*
 * The command can go while one of its calls runs: a limit's handler or an
 * asynchronous handler, run from the call's poll, may delete the
 * interpreter or the command. Each call holds the record (Tcl_Preserve),
 * and the last one out frees it.
 */
static void
TagsiftDeleteProc(
    ClientData clientData)
{
    Tcl_EventuallyFree(clientData, FreeInfoProc);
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

static int
Dispatch(
    TagsiftInfo *info,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{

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
	    Interrupt interrupt;
	    InitInterrupt(info, &interrupt);
	    return HtmlCompare(info, objv[2], objv[3], changesOnly, &interrupt);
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
	if (!ArgumentStringFits(interp, objv[2])) {
	    return TCL_ERROR;
	}
	return Guarded(interp, [&] {
	    Interrupt interrupt;
	    InitInterrupt(info, &interrupt);
	    int len;
	    const char *s = Tcl_GetStringFromObj(objv[2], &len);
	    return ToList(info, s, len, &interrupt);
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

int
TagsiftObjCmd(
    ClientData clientData,	/* The interpreter's TagsiftInfo record. */
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    Tcl_Preserve(clientData);
    int code = Dispatch((TagsiftInfo *) clientData, interp, objc, objv);
    Tcl_Release(clientData);
    return code;
}

extern "C" TAGSIFT_EXPORT int
Tagsift_Init(
    Tcl_Interp *interp)
{
    /* The version of the interpreter, not of the headers: which stub
     * entries exist is the interpreter's to say. */
    const char *version = Tcl_InitStubs(interp, "8.3", 0);
    if (version == NULL) {
	return TCL_ERROR;
    }
    TagsiftInfo *info = NewTagsiftInfo(interp);
    info->tclVersion = TclVersionNumber(version);
    Tcl_CreateObjCommand(interp, "tagsift", TagsiftObjCmd, info,
	    TagsiftDeleteProc);
    return TCL_OK;
}
