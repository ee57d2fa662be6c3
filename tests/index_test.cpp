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

// Elements that differ only after a NUL byte share a string key: such
// elements are left out of the index, and the string form is compared
// whole when deciding whether to reuse it.
TEST_F(Index, NulBytesAreNotKeys) {
    std::string x("k\0x", 3), y("k\0y", 3);
    ChainB(info, List({x, "k", "m", y}));
    EXPECT_EQ(std::vector<int>{1}, Positions("k"));
    EXPECT_EQ(2, info->b2j->numEntries);

    // Same bytes up to the NUL, different after it: rebuilt.
    Tcl_Obj *one = List({"p", x}), *two = List({"p", y});
    ChainB(info, one);
    int len;
    const char *s = Tcl_GetStringFromObj(two, &len);
    ChainB(info, two);
    ASSERT_EQ(len, info->cached_b_length);
    EXPECT_EQ(0, memcmp(s, info->cached_b, (size_t)len));
    ChainBReference(info, one);
    s = Tcl_GetStringFromObj(one, &len);
    EXPECT_EQ(0, memcmp(s, info->cached_b, (size_t)len));
}

TEST_F(Index, FastAndReferenceBuildTheSame) {
    // Popular elements, an element made popular twice over, positions.
    std::vector<std::string> v;
    for (int i = 0; i < 450; i++) v.push_back(i % 7 == 0 ? "s" : i % 50 == 1 ? "t" : "f" + std::to_string(i % 90));
    Tcl_Obj *b = List(v);
    ChainBReference(info, b);
    std::vector<std::vector<int>> ref;
    for (const char *k : {"s", "t", "f2", "f89"}) ref.push_back(Positions(k));
    int entries = info->b2j->numEntries, popular = info->popular->numEntries;
    ClearIndex(info);
    Tcl_Free(info->cached_b);
    info->cached_b = nullptr;
    ChainB(info, b);
    std::vector<std::vector<int>> fast;
    for (const char *k : {"s", "t", "f2", "f89"}) fast.push_back(Positions(k));
    EXPECT_EQ(ref, fast);
    EXPECT_EQ(entries, info->b2j->numEntries);
    EXPECT_EQ(popular, info->popular->numEntries);
    EXPECT_TRUE(Popular("s"));
}

}  // namespace
