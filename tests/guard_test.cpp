// No C++ exception reaches Tcl: when the standard allocator fails inside a
// worker, the command fails with its message, gives back what it made,
// leaves its arguments as they were, and the next call works.
//
// This binary replaces the global operator new: armed, it fails the nth
// allocation after arming by throwing std::bad_alloc, as the library's
// would when memory is exhausted. Tcl's own allocator is left alone (it
// panics on exhausted memory, as Tcl does everywhere).
#include <gtest/gtest.h>
#include <tcl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "tagsift.h"

namespace {
std::atomic<long> allocsLeft{-1};  // -1: disarmed
std::atomic<long> failures{0};
}  // namespace

// Both sides are malloc and free; GCC cannot see that they pair up.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t n) {
    long left = allocsLeft.load();
    if (left >= 0) {
        if (left == 0) {
            allocsLeft = -1;
            failures++;
            throw std::bad_alloc();
        }
        allocsLeft = left - 1;
    }
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

class Guard : public ::testing::Test {
  protected:
    void SetUp() override {
        interp = Tcl_CreateInterp();
        ASSERT_EQ(TCL_OK, Tagsift_Init(interp));
    }
    void TearDown() override {
        allocsLeft = -1;
        Tcl_DeleteInterp(interp);
    }

    // Runs "tagsift word..." with the nth standard allocation failing
    // (n < 0: none); the result code and the result.
    std::pair<int, std::string> Run(long n, std::initializer_list<Tcl_Obj *> words) {
        Tcl_Obj *objv[8];
        int objc = 0;
        objv[objc++] = Tcl_NewStringObj("tagsift", -1);
        for (Tcl_Obj *w : words) objv[objc++] = w;
        for (int k = 0; k < objc; k++) Tcl_IncrRefCount(objv[k]);
        failures = 0;
        allocsLeft = n;
        int rc = Tcl_EvalObjv(interp, objc, objv, 0);
        allocsLeft = -1;
        std::string result = Tcl_GetStringResult(interp);
        for (int k = 0; k < objc; k++) Tcl_DecrRefCount(objv[k]);
        return {rc, result};
    }

    Tcl_Interp *interp = nullptr;
};

Tcl_Obj *Str(const std::string &s) { return Tcl_NewStringObj(s.c_str(), (int)s.size()); }

// Two lists whose matching blocks keep the worker's stack of pending
// windows growing: alternate elements differ.
std::string Alternating(const char *odd, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "w" + std::to_string(i) + " " + odd + " ";
    return s;
}

const char *const kNoMemory = "not enough memory to complete the tagsift command";

TEST_F(Guard, EveryFailingAllocationIsACleanError) {
    Tcl_Obj *a = Str(Alternating("x", 300));
    Tcl_Obj *b = Str(Alternating("y", 300));
    Tcl_IncrRefCount(a);
    Tcl_IncrRefCount(b);
    auto [okRc, expected] = Run(-1, {Str("getmatchingblocks"), a, b});
    ASSERT_EQ(TCL_OK, okRc);

    // Fail the first allocation, then the second, and so on, until a call
    // makes no more than that: each failed call is an error with the
    // message and leaves the arguments' references as they were.
    int failed = 0;
    for (long n = 0; n < 64; n++) {
        auto [rc, result] = Run(n, {Str("getmatchingblocks"), a, b});
        if (failures == 0) {
            EXPECT_EQ(TCL_OK, rc);
            EXPECT_EQ(expected, result);
            break;
        }
        failed++;
        EXPECT_EQ(TCL_ERROR, rc) << "allocation " << n;
        EXPECT_EQ(kNoMemory, result) << "allocation " << n;
        EXPECT_EQ(1, a->refCount);
        EXPECT_EQ(1, b->refCount);
        // The next call, with memory, gets the whole answer.
        auto [againRc, again] = Run(-1, {Str("getmatchingblocks"), a, b});
        EXPECT_EQ(TCL_OK, againRc);
        EXPECT_EQ(expected, again) << "after failing allocation " << n;
    }
    EXPECT_GT(failed, 0) << "the worker made no standard allocation to fail";
    std::printf("%d allocations of the worker failed in turn\n", failed);
    Tcl_DecrRefCount(a);
    Tcl_DecrRefCount(b);
}

TEST_F(Guard, OpcodesAndComparisonFailCleanly) {
    std::string old = "<p>" + Alternating("x", 50) + "</p>";
    std::string neu = "<p>" + Alternating("y", 50) + "</p>";
    auto [rc1, r1] = Run(0, {Str("getopcodes"), Str(Alternating("x", 50)),
                             Str(Alternating("y", 50))});
    EXPECT_EQ(TCL_ERROR, rc1);
    EXPECT_EQ(kNoMemory, r1);
    auto [rc2, r2] = Run(0, {Str("compare"), Str(old), Str(neu)});
    EXPECT_EQ(TCL_ERROR, rc2);
    EXPECT_EQ(kNoMemory, r2);
    auto [rc3, r3] = Run(1, {Str("compare"), Str(old), Str(neu), Str("-changesonly")});
    EXPECT_EQ(TCL_ERROR, rc3);
    EXPECT_EQ(kNoMemory, r3);

    // With memory again, the same comparison is whole.
    auto [rc4, r4] = Run(-1, {Str("compare"), Str("<p>a b c</p>"), Str("<p>a d c</p>")});
    EXPECT_EQ(TCL_OK, rc4);
    EXPECT_EQ("<p>a <del>b </del><ins>d </ins>c</p>", r4);
}

}  // namespace
