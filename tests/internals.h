// A fixture that embeds an interpreter with its own record, for tests of
// the internals that the Tcl command does not expose.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "reference.h"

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

    // The positions of an element in b2j, or {-1} when it has none.
    std::vector<int> Positions(const char *key) {
        const ElementIndex &x = *info->index;
        int id = x.built ? x.keys.Find(Span{key, (int)strlen(key)}) : -1;
        if (id < 0 || x.popular[id]) return {-1};
        return std::vector<int>(x.b2j.pos.begin() + x.b2j.start[id],
                                x.b2j.pos.begin() + x.b2j.start[id + 1]);
    }
    bool Popular(const char *key) {
        const ElementIndex &x = *info->index;
        int id = x.built ? x.keys.Find(Span{key, (int)strlen(key)}) : -1;
        return id >= 0 && x.popular[id];
    }
    // How many elements b2j and popular hold.
    int Entries() { return info->index->built ? info->index->keys.Size() - PopularCount() : 0; }
    int PopularCount() {
        int n = 0;
        for (char p : info->index->popular) n += p;
        return n;
    }

    Tcl_Interp *interp = nullptr;
    TagsiftInfo *info = nullptr;
    std::vector<Tcl_Obj *> held;
};
