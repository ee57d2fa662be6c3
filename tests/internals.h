// A fixture that embeds an interpreter with its own record, for tests of
// the internals that the Tcl command does not expose.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tagsift.h"

class Embedded : public ::testing::Test {
  protected:
    void SetUp() override {
        interp = Tcl_CreateInterp();
        info = NewTagsiftInfo(interp);
    }
    void TearDown() override {
        for (Tcl_Obj *o : held) Tcl_DecrRefCount(o);
        FreeTagsiftInfo(info);
        Tcl_DeleteInterp(interp);
    }

    // A list value from its string form, kept alive for the test.
    Tcl_Obj *List(const std::string &s) {
        Tcl_Obj *o = Tcl_NewStringObj(s.c_str(), (int)s.size());
        Tcl_IncrRefCount(o);
        held.push_back(o);
        int n;
        EXPECT_EQ(TCL_OK, Tcl_ListObjLength(nullptr, o, &n)) << s;
        return o;
    }
    Tcl_Obj *List(const std::vector<std::string> &elems) {
        Tcl_Obj *o = Tcl_NewListObj(0, nullptr);
        for (const std::string &e : elems)
            Tcl_ListObjAppendElement(nullptr, o,
                                     Tcl_NewStringObj(e.c_str(), (int)e.size()));
        Tcl_IncrRefCount(o);
        held.push_back(o);
        return o;
    }

    // The positions of an element in b2j, or {-1} when it has no entry.
    std::vector<int> Positions(const char *key) {
        Tcl_HashEntry *e = Tcl_FindHashEntry(info->b2j, key);
        if (e == nullptr) return {-1};
        Tcl_Obj *v = (Tcl_Obj *)Tcl_GetHashValue(e);
        int n;
        Tcl_Obj **objv;
        EXPECT_EQ(TCL_OK, Tcl_ListObjGetElements(nullptr, v, &n, &objv));
        std::vector<int> out;
        for (int i = 0; i < n; i++) {
            int x;
            EXPECT_EQ(TCL_OK, Tcl_GetIntFromObj(nullptr, objv[i], &x));
            out.push_back(x);
        }
        return out;
    }
    bool Popular(const char *key) {
        return Tcl_FindHashEntry(info->popular, key) != nullptr;
    }

    Tcl_Interp *interp = nullptr;
    TagsiftInfo *info = nullptr;
    std::vector<Tcl_Obj *> held;
};
