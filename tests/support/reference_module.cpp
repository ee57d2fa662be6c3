// The benchmark's reference module: the tagsift command with its matching
// run by the reference matcher. tolist and the wrong calls go to the
// module's own command, so that everything but the matching is the same.
#include "reference.h"

#include <cstring>
#include <new>

namespace {

struct Records {
    TagsiftInfo *info;
    ReferenceInfo *ref;
};

int ReferenceObjCmd(ClientData clientData, Tcl_Interp *interp, int objc,
                    Tcl_Obj *const objv[]) {
    Records *r = static_cast<Records *>(clientData);
    const char *op = objc > 1 ? Tcl_GetString(objv[1]) : "";
    try {
        if (strcmp(op, "compare") == 0 &&
            (objc == 4 || (objc == 5 && strcmp(Tcl_GetString(objv[4]), "-changesonly") == 0)))
            return HtmlCompareReference(r->info, r->ref, objv[2], objv[3], objc == 5);
        if (strcmp(op, "getmatchingblocks") == 0 && objc == 4)
            return GetMatchingBlocksReference(r->ref, objv[2], objv[3]);
        if (strcmp(op, "getopcodes") == 0 && objc == 4)
            return GetOpcodesReference(r->ref, objv[2], objv[3]);
    } catch (const std::bad_alloc &) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(
            "not enough memory to complete the tagsift command", -1));
        return TCL_ERROR;
    }
    return TagsiftObjCmd(r->info, interp, objc, objv);
}

void ReferenceDeleteProc(ClientData clientData) {
    Records *r = static_cast<Records *>(clientData);
    FreeTagsiftInfo(r->info);
    FreeReferenceInfo(r->ref);
    delete r;
}

}  // namespace

extern "C" TAGSIFT_EXPORT int Tagsift_Init(Tcl_Interp *interp) {
    if (Tcl_InitStubs(interp, "8.3", 0) == nullptr) return TCL_ERROR;
    Records *r = new Records{NewTagsiftInfo(interp), NewReferenceInfo(interp)};
    Tcl_CreateObjCommand(interp, "tagsift", ReferenceObjCmd, r, ReferenceDeleteProc);
    return TCL_OK;
}
