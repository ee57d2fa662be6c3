// The index of the second sequence: entries, positions, the popularity
// threshold, the purge, and when the index is reused or rebuilt.
#include "internals.h"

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
    EXPECT_EQ(nullptr, info->cached_b);
    EXPECT_EQ(0, info->b2j->numEntries);
    EXPECT_EQ(0, info->popular->numEntries);
}

TEST_F(Index, EmptySequence) {
    ChainB(info, List(""));
    ASSERT_NE(nullptr, info->cached_b);
    EXPECT_STREQ("", info->cached_b);
    EXPECT_EQ(0, info->b2j->numEntries);
    ChainB(info, List(""));
    EXPECT_EQ(0, info->b2j->numEntries);
    EXPECT_EQ(0, info->popular->numEntries);
}

TEST_F(Index, PositionsAscendingPerElement) {
    ChainB(info, List("a b a c b a"));
    EXPECT_EQ((std::vector<int>{0, 2, 5}), Positions("a"));
    EXPECT_EQ((std::vector<int>{1, 4}), Positions("b"));
    EXPECT_EQ((std::vector<int>{3}), Positions("c"));
    EXPECT_EQ(3, info->b2j->numEntries);
    EXPECT_STREQ("a b a c b a", info->cached_b);
}

TEST_F(Index, KeysAreExactStrings) {
    ChainB(info, List({"a", "A", "a ", "1", "01"}));
    EXPECT_EQ(5, info->b2j->numEntries);
    EXPECT_EQ((std::vector<int>{0}), Positions("a"));
    EXPECT_EQ((std::vector<int>{2}), Positions("a "));
    EXPECT_EQ((std::vector<int>{4}), Positions("01"));
}

TEST_F(Index, NothingPopularBelow200) {
    std::vector<std::string> v(199, "x");
    ChainB(info, List(v));
    EXPECT_EQ(0, info->popular->numEntries);
    EXPECT_EQ(Range(0, 199), Positions("x"));
}

TEST_F(Index, ThresholdAt200) {
    ChainB(info, List(WithX(200, {5, 50, 150})));
    EXPECT_EQ((std::vector<int>{5, 50, 150}), Positions("x"));
    EXPECT_FALSE(Popular("x"));

    ChainB(info, List(WithX(200, {5, 50, 150, 199})));
    EXPECT_TRUE(Popular("x"));
    EXPECT_EQ(std::vector<int>{-1}, Positions("x"));
    EXPECT_EQ(196, info->b2j->numEntries);
}

TEST_F(Index, ThresholdAt300) {
    ChainB(info, List(WithX(300, {0, 1, 2, 299})));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 299}), Positions("x"));
    ChainB(info, List(WithX(300, {0, 1, 2, 3, 299})));
    EXPECT_TRUE(Popular("x"));
    EXPECT_EQ(std::vector<int>{-1}, Positions("x"));
}

TEST_F(Index, PurgeRemovesRestartedEntries) {
    // Popular at its fourth occurrence; the two after it start a fresh
    // entry, which the purge must drop.
    ChainB(info, List(WithX(200, {0, 1, 2, 3, 10, 11})));
    EXPECT_TRUE(Popular("x"));
    EXPECT_EQ(std::vector<int>{-1}, Positions("x"));
    EXPECT_EQ(1, info->popular->numEntries);
}

TEST_F(Index, AllTheSame) {
    std::vector<std::string> v(200, "x");
    ChainB(info, List(v));
    EXPECT_TRUE(Popular("x"));
    EXPECT_EQ(0, info->b2j->numEntries);
}

TEST_F(Index, ReusedForTheSameString) {
    Tcl_Obj *b = List("p q r p");
    ChainB(info, b);
    Tcl_HashEntry *e = Tcl_FindHashEntry(info->b2j, "p");
    ASSERT_NE(nullptr, e);
    Tcl_Obj *positions = (Tcl_Obj *)Tcl_GetHashValue(e);
    char *copy = info->cached_b;

    // The same value, and another value with the same string form.
    ChainB(info, b);
    ChainB(info, List("p q r p"));
    EXPECT_EQ(copy, info->cached_b);
    EXPECT_EQ(e, Tcl_FindHashEntry(info->b2j, "p"));
    EXPECT_EQ(positions, (Tcl_Obj *)Tcl_GetHashValue(e));
    EXPECT_EQ((std::vector<int>{0, 3}), Positions("p"));
}

TEST_F(Index, RebuiltForAnotherStringForm) {
    // Same elements, other spacing: rebuilt, same content.
    ChainB(info, List("p q"));
    ChainB(info, List("p  q"));
    EXPECT_STREQ("p  q", info->cached_b);
    EXPECT_EQ((std::vector<int>{0}), Positions("p"));
    EXPECT_EQ(2, info->b2j->numEntries);
}

TEST_F(Index, NothingLeftFromAnEarlierSequence) {
    std::vector<std::string> first(250, "old");
    first[0] = "gone";
    ChainB(info, List(first));
    EXPECT_TRUE(Popular("old"));
    ChainB(info, List("new other"));
    EXPECT_FALSE(Popular("old"));
    EXPECT_EQ(std::vector<int>{-1}, Positions("gone"));
    EXPECT_EQ(0, info->popular->numEntries);
    EXPECT_EQ(2, info->b2j->numEntries);

    // Alternating between two sequences rebuilds each time.
    ChainB(info, List(first));
    EXPECT_EQ((std::vector<int>{0}), Positions("gone"));
    EXPECT_EQ(std::vector<int>{-1}, Positions("new"));
}

}  // namespace
