// The longest-match search on windows, and the division into matching
// blocks where a recursive version would exhaust the stack.
#include "internals.h"

#include <pthread.h>

#include <array>
#include <random>

namespace {

using Longest = Embedded;

std::array<int, 3> Find(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b, int alo,
                        int ahi, int blo, int bhi) {
    std::array<int, 3> r{-7, -7, -7};
    LongestMatchOf(info, a, b, alo, ahi, blo, bhi, &r[0], &r[1], &r[2]);
    return r;
}

using Block = std::array<int, 3>;

TEST_F(Longest, EmptyWindows) {
    Tcl_Obj *a = List("x y z");
    Tcl_Obj *b = List("x y z");
    EXPECT_EQ((Block{1, 0, 0}), Find(info, a, b, 1, 1, 0, 3));
    EXPECT_EQ((Block{0, 2, 0}), Find(info, a, b, 0, 3, 2, 2));
}

TEST_F(Longest, LongestSeedWins) {
    EXPECT_EQ((Block{1, 0, 2}), Find(info, List("x y z"), List("y z x"), 0, 3, 0, 3));
}

TEST_F(Longest, TiesGoEarliestInAThenInB) {
    EXPECT_EQ((Block{0, 1, 1}), Find(info, List("p q"), List("q p"), 0, 2, 0, 2));
    EXPECT_EQ((Block{0, 0, 1}), Find(info, List("p"), List("p p"), 0, 1, 0, 2));
}

TEST_F(Longest, UnindexedRowBreaksTheRun) {
    EXPECT_EQ((Block{0, 0, 1}), Find(info, List("p Z q"), List("p q"), 0, 3, 0, 2));
}

TEST_F(Longest, WindowBoundsTheSearch) {
    Tcl_Obj *a = List("m m n");
    Tcl_Obj *b = List("k m n");
    EXPECT_EQ((Block{0, 0, 0}), Find(info, a, b, 0, 1, 0, 1));
    // The seed m n at (1, 1) must not widen backwards past blo.
    EXPECT_EQ((Block{1, 1, 2}), Find(info, a, b, 0, 3, 1, 3));
    // Nor forwards past bhi.
    EXPECT_EQ((Block{1, 1, 1}), Find(info, a, b, 1, 3, 0, 2));
    // Positions below blo are passed over, those at or past bhi end a row.
    Tcl_Obj *c = List("q q q");
    EXPECT_EQ((Block{0, 1, 1}), Find(info, List("q"), c, 0, 1, 1, 2));
}

TEST_F(Longest, ChosenOnSeedLengthBeforeWidening) {
    // Both seeds "s t" are as long; the earlier one in a wins although the
    // later one would widen over the popular x next to it.
    std::vector<std::string> b;
    for (int i = 0; i < 200; i++) b.push_back("f" + std::to_string(i));
    b[50] = "s"; b[51] = "t";
    for (int p : {60, 70, 80, 90}) b[p] = "x";
    b[91] = "u"; b[92] = "v";
    Tcl_Obj *bl = List(b);
    Tcl_Obj *al = List({"s", "t", "g", "x", "u", "v"});
    // u v at (4, 91) is as long as s t; widened over x it would be longer.
    EXPECT_EQ((Block{0, 50, 2}), Find(info, al, bl, 0, 6, 0, 200));
    EXPECT_TRUE(Popular("x"));
}

TEST_F(Longest, WideningTakesPopularNeighbours) {
    std::vector<std::string> b;
    for (int i = 0; i < 200; i++) b.push_back("w" + std::to_string(i));
    for (int p : {10, 20, 30, 100}) b[p] = "x";
    Tcl_Obj *a = List({"w9", "x", "w11"});
    EXPECT_EQ((Block{0, 9, 3}), Find(info, a, List(b), 0, 3, 0, 200));
}

TEST_F(Longest, OnlyPopularElements) {
    std::vector<std::string> xs(200, "x");
    EXPECT_EQ((Block{0, 0, 200}), Find(info, List(xs), List(xs), 0, 200, 0, 200));
    std::vector<std::string> yxs(xs);
    yxs.insert(yxs.begin(), "y");
    EXPECT_EQ((Block{0, 0, 0}), Find(info, List(yxs), List(xs), 0, 201, 0, 200));
}

TEST_F(Longest, NulBytesNeverMakeElementsEqual) {
    std::string x("k\0x", 3), y("k\0y", 3);
    Tcl_Obj *a = List({x, "m"}), *b = List({y, "m"});
    EXPECT_EQ((Block{1, 1, 1}), Find(info, a, b, 0, 2, 0, 2));
    std::array<int, 3> r{};
    ReferenceInfo *ref = NewReferenceInfo(interp);
    FindLongestMatchReference(ref, a, b, 0, 2, 0, 2, &r[0], &r[1], &r[2]);
    FreeReferenceInfo(ref);
    EXPECT_EQ((Block{1, 1, 1}), r);
    // Equal elements with NUL bytes still join a block by widening.
    EXPECT_EQ((Block{0, 0, 2}), Find(info, List({x, "m"}), List({x, "m"}), 0, 2, 0, 2));
}

// A pair in which every other element differs: one chain of n blocks,
// each found in the window that the one before leaves.
struct ChainRun {
    int n;
    int rc = -1;
    std::string blocks;
};

void *RunChain(void *arg) {
    ChainRun *run = static_cast<ChainRun *>(arg);
    Tcl_Interp *interp = Tcl_CreateInterp();
    TagsiftInfo *info = NewTagsiftInfo(interp);
    Tcl_Obj *a = Tcl_NewListObj(0, nullptr);
    Tcl_Obj *b = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(a);
    Tcl_IncrRefCount(b);
    for (int i = 0; i < run->n; i++) {
        std::string same = "s" + std::to_string(i);
        Tcl_ListObjAppendElement(nullptr, a, Tcl_NewStringObj(same.c_str(), -1));
        Tcl_ListObjAppendElement(nullptr, b, Tcl_NewStringObj(same.c_str(), -1));
        std::string x = "a" + std::to_string(i), y = "b" + std::to_string(i);
        Tcl_ListObjAppendElement(nullptr, a, Tcl_NewStringObj(x.c_str(), -1));
        Tcl_ListObjAppendElement(nullptr, b, Tcl_NewStringObj(y.c_str(), -1));
    }
    run->rc = GetMatchingBlocks(info, a, b);
    run->blocks = Tcl_GetString(Tcl_GetObjResult(interp));
    Tcl_DecrRefCount(a);
    Tcl_DecrRefCount(b);
    FreeTagsiftInfo(info);
    Tcl_DeleteInterp(interp);
    Tcl_FinalizeThread();
    return nullptr;
}

TEST(MatchingBlocks, LongChainOnASmallStack) {
    ChainRun run;
    run.n = 3000;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Far too small for one machine-stack frame per block of the chain;
    // sanitizer builds need more room for Tcl's own frames.
#if defined(__SANITIZE_ADDRESS__)
    pthread_attr_setstacksize(&attr, 1024 * 1024);
#else
    pthread_attr_setstacksize(&attr, 128 * 1024);
#endif
    pthread_t t;
    ASSERT_EQ(0, pthread_create(&t, &attr, RunChain, &run));
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);

    ASSERT_EQ(TCL_OK, run.rc);
    std::string expected;
    for (int i = 0; i < run.n; i++)
        expected += "{" + std::to_string(2 * i) + " " + std::to_string(2 * i) + " 1} ";
    expected += "{" + std::to_string(2 * run.n) + " " + std::to_string(2 * run.n) + " 0}";
    EXPECT_EQ(expected, run.blocks);
}

// b's positions sorted by the stretch ending there answer as the automaton
// of b does: for each element of a, the longest stretch ending there that
// b holds, and its first end in b. Negative symbols break stretches.
TEST(PrefixOrder, AnswersAsTheAutomaton) {
    std::mt19937 rng(3);
    std::vector<int> y;  // A stretch longer than 16-bit common lengths.
    for (int k = 0; k < 66000; k++) y.push_back(10 + k);
    auto cat = [](std::vector<std::vector<int>> parts) {
        std::vector<int> s;
        for (auto &p : parts) s.insert(s.end(), p.begin(), p.end());
        return s;
    };
    auto random = [&](int n, int symbols) {
        std::vector<int> s;
        for (int k = 0; k < n; k++) s.push_back(rng() % 20 == 0 ? -1 : (int)(rng() % symbols));
        return s;
    };
    struct Row { const char *what; std::vector<int> b, a; };
    for (const Row &r : {Row{"random", random(5000, 6), random(5000, 7)},
                         Row{"one", {0}, {0, 0, -1, 0}},
                         Row{"breaks", {-1, -1}, {0, -1}},
                         Row{"long repeats", cat({{0}, y, {1, 0}, y, {2}, y, {3}}),
                                 cat({{0}, y, {3, 0}, y, {2}, y, {1}})}}) {
        int nsym = 66010;
        PrefixOrder order;
        SuffixAutomaton automaton;
        ASSERT_TRUE(order.Build(r.b.data(), (int)r.b.size(), nsym, nullptr));
        ASSERT_TRUE(automaton.Build(r.b.data(), 0, (int)r.b.size(), nsym, nullptr));
        PrefixOrder::Node v = order.Root();
        int s = 0, l = 0, wrong = 0;
        for (size_t i = 0; i < r.a.size(); i++) {
            order.Step(&v, r.a[i]);
            automaton.Step(&s, &l, r.a[i]);
            if (v.len != l || (l > 0 && order.FirstEnd(v) != automaton.First(s))) wrong++;
        }
        EXPECT_EQ(0, wrong) << r.what;
    }
}

}  // namespace
