// The index of the second sequence: entries, positions, the popularity
// threshold, the purge, and when the index is reused or rebuilt.
#include "internals.h"

#include <cstring>

namespace {

// n elements: distinct fillers, with `x` at the given positions.
std::vector<std::string> WithX(int n, const std::vector<int> &at) {
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) v.push_back("f" + std::to_string(i));
    for (int p : at) v[p] = "x";
    return v;
}

std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; i++) v.push_back(i);
    return v;
}

using Index = Embedded;

TEST_F(Index, StartsUnbuilt) {
    EXPECT_FALSE(info->index->built);
    EXPECT_EQ(0, Entries());
    EXPECT_EQ(0, PopularCount());
}

TEST_F(Index, EmptySequence) {
    IndexB(info, List(""));
    ASSERT_TRUE(info->index->built);
    EXPECT_EQ("", info->index->cached_b);
    EXPECT_EQ(0, Entries());
    IndexB(info, List(""));
    EXPECT_EQ(0, Entries());
    EXPECT_EQ(0, PopularCount());
}

TEST_F(Index, PositionsAscendingPerElement) {
    IndexB(info, List("a b a c b a"));
    EXPECT_EQ((std::vector<int>{0, 2, 5}), Positions("a"));
    EXPECT_EQ((std::vector<int>{1, 4}), Positions("b"));
    EXPECT_EQ((std::vector<int>{3}), Positions("c"));
    EXPECT_EQ(3, Entries());
    EXPECT_EQ("a b a c b a", info->index->cached_b);
}

TEST_F(Index, KeysAreExactStrings) {
    IndexB(info, List({"a", "A", "a ", "1", "01"}));
    EXPECT_EQ(5, Entries());
    EXPECT_EQ((std::vector<int>{0}), Positions("a"));
    EXPECT_EQ((std::vector<int>{2}), Positions("a "));
    EXPECT_EQ((std::vector<int>{4}), Positions("01"));
}

TEST_F(Index, NothingPopularBelow200) {
    std::vector<std::string> v(199, "x");
    IndexB(info, List(v));
    EXPECT_EQ(0, PopularCount());
    EXPECT_EQ(Range(0, 199), Positions("x"));
}

TEST_F(Index, ThresholdAt200) {
    IndexB(info, List(WithX(200, {5, 50, 150})));
    EXPECT_EQ((std::vector<int>{5, 50, 150}), Positions("x"));
    EXPECT_FALSE(Popular("x"));

    IndexB(info, List(WithX(200, {5, 50, 150, 199})));
    EXPECT_TRUE(Popular("x"));
    EXPECT_EQ(std::vector<int>{-1}, Positions("x"));
    EXPECT_EQ(196, Entries());
}

TEST_F(Index, ThresholdAt300) {
    IndexB(info, List(WithX(300, {0, 1, 2, 299})));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 299}), Positions("x"));
    IndexB(info, List(WithX(300, {0, 1, 2, 3, 299})));
    EXPECT_TRUE(Popular("x"));
    EXPECT_EQ(std::vector<int>{-1}, Positions("x"));
}

TEST_F(Index, PurgeRemovesRestartedEntries) {
    // Popular at its fourth occurrence; the two after it start a fresh
    // entry, which the purge must drop.
    IndexB(info, List(WithX(200, {0, 1, 2, 3, 10, 11})));
    EXPECT_TRUE(Popular("x"));
    EXPECT_EQ(std::vector<int>{-1}, Positions("x"));
    EXPECT_EQ(1, PopularCount());
}

TEST_F(Index, AllTheSame) {
    std::vector<std::string> v(200, "x");
    IndexB(info, List(v));
    EXPECT_TRUE(Popular("x"));
    EXPECT_EQ(0, Entries());
}

TEST_F(Index, ReusedForTheSameString) {
    Tcl_Obj *b = List("p q r p");
    IndexB(info, b);
    // A mark in the index survives only while it is not rebuilt.
    ASSERT_EQ(0, info->index->b2j.pos[0]);
    info->index->b2j.pos[0] = 7;

    // The same value, and another value with the same string form.
    IndexB(info, b);
    IndexB(info, List("p q r p"));
    EXPECT_EQ((std::vector<int>{7, 3}), Positions("p"));
    IndexB(info, List("p q r  p"));
    EXPECT_EQ((std::vector<int>{0, 3}), Positions("p"));
}

TEST_F(Index, RebuiltForAnotherStringForm) {
    // Same elements, other spacing: rebuilt, same content.
    IndexB(info, List("p q"));
    IndexB(info, List("p  q"));
    EXPECT_EQ("p  q", info->index->cached_b);
    EXPECT_EQ((std::vector<int>{0}), Positions("p"));
    EXPECT_EQ(2, Entries());
}

TEST_F(Index, NothingLeftFromAnEarlierSequence) {
    std::vector<std::string> first(250, "old");
    first[0] = "gone";
    IndexB(info, List(first));
    EXPECT_TRUE(Popular("old"));
    IndexB(info, List("new other"));
    EXPECT_FALSE(Popular("old"));
    EXPECT_EQ(std::vector<int>{-1}, Positions("gone"));
    EXPECT_EQ(0, PopularCount());
    EXPECT_EQ(2, Entries());

    // Alternating between two sequences rebuilds each time.
    IndexB(info, List(first));
    EXPECT_EQ((std::vector<int>{0}), Positions("gone"));
    EXPECT_EQ(std::vector<int>{-1}, Positions("new"));
}

// Elements that differ only after a NUL byte share a string key: such
// elements are left out of the index, and the string form is compared
// whole when deciding whether to reuse it.
TEST_F(Index, NulBytesAreNotKeys) {
    std::string x("k\0x", 3), y("k\0y", 3);
    IndexB(info, List({x, "k", "m", y}));
    EXPECT_EQ(std::vector<int>{1}, Positions("k"));
    EXPECT_EQ(2, Entries());

    // Same bytes up to the NUL, different after it: rebuilt, by both
    // matchers.
    Tcl_Obj *one = List({"p", x}), *two = List({"p", y});
    ReferenceInfo *ref = NewReferenceInfo(interp);
    for (Tcl_Obj *b : {one, two}) {
        IndexB(info, b);
        ChainBReference(ref, b);
        int len;
        const char *s = Tcl_GetStringFromObj(b, &len);
        EXPECT_EQ(std::string(s, (size_t)len), info->index->cached_b);
        ASSERT_EQ(len, ref->cached_b_length);
        EXPECT_EQ(0, memcmp(s, ref->cached_b, (size_t)len));
    }
    FreeReferenceInfo(ref);
}

TEST_F(Index, FastAndReferenceBuildTheSame) {
    // Popular elements, an element made popular twice over, positions.
    std::vector<std::string> v;
    for (int i = 0; i < 450; i++) v.push_back(i % 7 == 0 ? "s" : i % 50 == 1 ? "t" : "f" + std::to_string(i % 90));
    Tcl_Obj *b = List(v);
    ReferenceInfo *ref = NewReferenceInfo(interp);
    ChainBReference(ref, b);
    IndexB(info, b);
    EXPECT_EQ("", IndexDifference(ref, *info->index));
    EXPECT_TRUE(Popular("s"));
    EXPECT_EQ(ref->b2j.numEntries, Entries());
    FreeReferenceInfo(ref);
}

}  // namespace
