// The fast matcher against the reference one on generated inputs: every
// result (blocks, opcodes, the index left in the record, the markup) must
// be the same, and each way of finding seeds must agree with the others.
#include "internals.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using Seq = std::vector<std::string>;
using Differential = Embedded;

// Elements "e0".."e{k-1}", uniform.
Seq Uniform(std::mt19937 &rng, int n, int k) {
    Seq s;
    std::uniform_int_distribution<int> pick(0, k - 1);
    for (int i = 0; i < n; i++) s.push_back("e" + std::to_string(pick(rng)));
    return s;
}

// Word-like: a few very frequent elements and a long tail, as in text.
Seq Zipf(std::mt19937 &rng, int n, int k) {
    Seq s;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < n; i++) {
        int r = (int)std::pow((double)k, u(rng)) - 1;
        s.push_back(r == 0 ? " " : "w" + std::to_string(r));
    }
    return s;
}

// A copy with `edits` random replacements, insertions and deletions.
Seq Edit(std::mt19937 &rng, Seq s, int edits, int k) {
    for (int e = 0; e < edits && !s.empty(); e++) {
        std::uniform_int_distribution<size_t> at(0, s.size() - 1);
        size_t p = at(rng);
        std::string fresh = "x" + std::to_string(rng() % (unsigned)k);
        switch (rng() % 3) {
        case 0: s[p] = fresh; break;
        case 1: s.insert(s.begin() + (long)p, fresh); break;
        default: s.erase(s.begin() + (long)p); break;
        }
    }
    return s;
}

// Every other element differs: one block per shared element.
std::pair<Seq, Seq> Chain(int n) {
    Seq a, b;
    for (int i = 0; i < n; i++) {
        a.push_back("s" + std::to_string(i));
        b.push_back("s" + std::to_string(i));
        a.push_back("a" + std::to_string(i));
        b.push_back("b" + std::to_string(i));
    }
    return {a, b};
}

class Agree : public Differential {
  protected:
    // The fast matcher (on this fixture's record, index kept between
    // calls) and the reference (on a fresh record) agree on a and b.
    void Check(const Seq &a, const Seq &b, const std::string &what) {
        Tcl_Obj *al = List(a), *bl = List(b);
        EXPECT_EQ(1, MatchersAgree(info, al, bl))
            << what << ": " << Tcl_GetString(Tcl_GetObjResult(interp));
        checked++;
    }
    void CheckAll(const Seq &a, const Seq &b, const std::string &what) {
        Check(a, b, what);
        Check(b, a, what + " (swapped)");
    }
    int checked = 0;
};

TEST_F(Agree, SmallAlphabetsAndLengths) {
    std::mt19937 rng(1);
    for (int n = 0; n <= 30; n++)
        for (int k = 1; k <= 4; k++)
            for (int rep = 0; rep < 6; rep++) {
                Seq a = Uniform(rng, n, k);
                Seq b = (rep % 2) ? Edit(rng, a, 1 + rep, k) : Uniform(rng, n + rep, k);
                CheckAll(a, b, "n=" + std::to_string(n) + " k=" + std::to_string(k));
            }
    EXPECT_GT(checked, 1000);
}

TEST_F(Agree, EmptySequences) {
    CheckAll({}, {}, "both empty");
    CheckAll({}, {"x", "y"}, "a empty");
    CheckAll({"x", "y"}, {}, "b empty");
}

// Around the popularity threshold: in n >= 200 elements, n/100 + 2
// occurrences make an element popular; below 200 nothing is.
TEST_F(Agree, PopularityBoundaries) {
    std::mt19937 rng(2);
    for (int n : {199, 200, 201, 299, 300, 301}) {
        int threshold = n / 100 + 2;
        for (int count : {threshold - 1, threshold, threshold + 1}) {
            Seq b;
            for (int i = 0; i < n; i++) b.push_back("f" + std::to_string(i));
            // "p" at `count` places, in clusters and apart; "q" just under.
            std::uniform_int_distribution<int> at(0, n - 1);
            for (int c = 0; c < count; c++) b[(size_t)(c < 2 ? 10 + c : at(rng))] = "p";
            for (int c = 0; c < threshold - 1; c++) b[(size_t)(100 + 3 * c)] = "q";
            Seq a = Edit(rng, b, 5, 50);
            std::string what = "n=" + std::to_string(n) + " count=" + std::to_string(count);
            CheckAll(a, b, what);
            // Seeds that would run through p are cut there.
            Seq a2(b.begin() + 5, b.begin() + 40);
            CheckAll(a2, b, what + " slice");
        }
    }
}

// Long runs of popular elements: no seed can hold them, the widening can.
TEST_F(Agree, PopularOnlyRuns) {
    std::mt19937 rng(3);
    for (int rep = 0; rep < 20; rep++) {
        Seq b;
        int n = 200 + (int)(rng() % 200);
        for (int i = 0; i < n; i++)
            b.push_back((rng() % 10 < 8) ? std::string(rng() % 2 ? " " : "\n")
                                         : "u" + std::to_string(rng() % 40));
        Seq a = Edit(rng, b, 1 + rep % 5, 40);
        CheckAll(a, b, "rep " + std::to_string(rep));
    }
    // Nothing but popular elements, with and without a common prefix.
    Seq xs(300, "x");
    Seq xys = xs;
    xys.insert(xys.begin() + 150, "y");
    CheckAll(xs, xys, "x with a y");
    Seq yxs = xs;
    yxs.insert(yxs.begin(), "y");
    CheckAll(yxs, xs, "leading y");
}

// No seed may run across a popular element of b: b's runs between them
// restart the automaton, and a joins the end of one run to the start of
// the next.
TEST_F(Agree, RunsBetweenPopularElements) {
    Seq b;
    for (int i = 0; i < 200; i++) b.push_back("f" + std::to_string(i));
    for (int i = 20; i < 200; i += 20) b[(size_t)i] = "P";
    // "a b" then, after a P, "b c": "a b c" exists in neither run.
    b[10] = "a"; b[11] = "b"; b[20] = "P"; b[21] = "b"; b[22] = "c";
    CheckAll({"a", "b", "c"}, b, "a b | b c");
    CheckAll({"z", "a", "b", "c", "a", "b"}, b, "a b | b c twice");

    std::mt19937 rng(9);
    for (int rep = 0; rep < 40; rep++) {
        Seq runs;
        std::vector<Seq> pieces;
        while (runs.size() < 300) {
            Seq piece;
            int len = 1 + (int)(rng() % 4);
            for (int k = 0; k < len; k++) piece.push_back("r" + std::to_string(rng() % 60));
            runs.insert(runs.end(), piece.begin(), piece.end());
            runs.push_back("P");
            pieces.push_back(piece);
        }
        // a: ends of runs followed by starts of the next ones.
        Seq a;
        for (size_t k = 0; k + 1 < pieces.size(); k += 1 + rng() % 3) {
            a.insert(a.end(), pieces[k].begin() + (long)(rng() % pieces[k].size()), pieces[k].end());
            a.insert(a.end(), pieces[k + 1].begin(), pieces[k + 1].begin() + 1);
        }
        CheckAll(a, runs, "rep " + std::to_string(rep));
    }
}

TEST_F(Agree, Chains) {
    for (int n : {1, 2, 3, 50, 400}) {
        auto [a, b] = Chain(n);
        CheckAll(a, b, "chain " + std::to_string(n));
    }
    // A chain whose shared elements also repeat.
    auto [a, b] = Chain(300);
    for (size_t i = 0; i < a.size(); i += 14) a[i] = b[i] = "r";
    CheckAll(a, b, "chain with repeats");
}

// Text-like sequences with edits, large enough for popular elements, and
// repeated passages that the whole-sequence scan cannot settle alone.
TEST_F(Agree, TextWithEdits) {
    std::mt19937 rng(4);
    SeedStats stats;
    for (int rep = 0; rep < 12; rep++) {
        int n = 500 + (int)(rng() % 4000);
        Seq b = Zipf(rng, n, 20 + (int)(rng() % 600));
        Seq a = Edit(rng, b, 1 + (int)(rng() % 40), 30);
        if (rep % 3 == 0) {
            Seq part(b.begin(), b.begin() + n / 4);
            b.insert(b.end() - n / 5, part.begin(), part.end());
        }
        CheckAll(a, b, "rep " + std::to_string(rep));
        std::vector<MatchBlock> blocks;
        MatchingBlockList(info, List(a), List(b), SEED_AUTO, &blocks, &stats);
    }
    EXPECT_GT(stats.scan, 0);
    EXPECT_GT(stats.probe, 0);
}

// Many nested windows over text with repeated passages and dense edits:
// the windows are settled from the searches of the ones they were cut
// from, and rows whose runs changed must not be passed over.
TEST_F(Agree, DenseEditsOverRepeatedText) {
    std::mt19937 rng(10);
    for (int rep = 0; rep < 8; rep++) {
        int n = 2000 + (int)(rng() % 3000);
        Seq b = Zipf(rng, n, 200 + (int)(rng() % 400));
        Seq passage(b.begin() + n / 3, b.begin() + n / 3 + 200 + (int)(rng() % 300));
        for (int copy = 0; copy < 3; copy++) {
            Seq edited = Edit(rng, passage, copy * 3, 50);
            b.insert(b.begin() + (long)(rng() % b.size()), edited.begin(), edited.end());
        }
        Seq a = Edit(rng, b, n / 25, 60);
        CheckAll(a, b, "rep " + std::to_string(rep));
    }
}

// Inputs on which each way of settling a window is taken, so that the
// comparisons above cannot pass with a way left unused.
TEST_F(Agree, EachWayIsReached) {
    std::mt19937 rng(8);
    SeedStats stats;
    auto run = [&](const Seq &a, const Seq &b, const std::string &what) {
        CheckAll(a, b, what);
        std::vector<MatchBlock> blocks;
        MatchingBlockList(info, List(a), List(b), SEED_AUTO, &blocks, &stats);
    };
    // Below 200 elements nothing is popular: on two letters every row
    // visits many positions, and runs found elsewhere are long.
    for (int rep = 0; rep < 10; rep++) {
        Seq b = Uniform(rng, 150 + rep * 4, 2 + rep % 3);
        run(Uniform(rng, 150 + rep * 3, 2 + rep % 3), b, "unrelated " + std::to_string(rep));
        run(Edit(rng, b, 8, 3), b, "edited " + std::to_string(rep));
    }
    EXPECT_GT(stats.ends, 0);
    EXPECT_GT(stats.probe, 0);
    // A window without seeds whose block is its common prefix of popular
    // elements: the window after it cannot hold a seed either.
    SeedStats before = stats;
    Seq xs(250, "x");
    Seq a = {"x", "x", "x", "gone", "x"};
    run(a, xs, "popular prefix");
    EXPECT_GT(stats.bounded, before.bounded);
    EXPECT_GT(stats.scan + stats.ends, 0);
}

// Families on which almost every window's seed lies at its start: chains
// whose shared words cycle through a small vocabulary, a repeated token
// against one that recurs every so often, a chain repeated, shuffled
// vocabularies. The seeds must be the method's at small sizes, and the
// work that a computation reports to its host must grow linearly, as it
// cannot while a window costs its whole length.
std::pair<Seq, Seq> VocabularyChain(int n, int vocabulary, int repeats = 1, unsigned shuffle = 0) {
    Seq words;
    for (int w = 0; w < vocabulary; w++) words.push_back("w" + std::to_string(w));
    std::mt19937 rng(shuffle);
    Seq a, b;
    for (int r = 0; r < repeats; r++)
        for (int i = 0; i < n / 2 / repeats; i++) {
            if (shuffle && i % vocabulary == 0) std::shuffle(words.begin(), words.end(), rng);
            a.push_back(words[(size_t)(i % vocabulary)]);
            a.push_back("a" + std::to_string(i));
            if (shuffle && i % vocabulary == 0) std::shuffle(words.begin(), words.end(), rng);
            b.push_back(words[(size_t)(i % vocabulary)]);
            b.push_back("b" + std::to_string(i));
        }
    return {a, b};
}

std::pair<Seq, Seq> RepeatedAgainstSparse(int n, int every) {
    Seq a((size_t)n, "x"), b;
    for (int i = 0; i < n; i++) b.push_back(i % every ? "f" + std::to_string(i) : "x");
    return {a, b};
}

// List items that share six words, each ending in a value of its own.
std::pair<Seq, Seq> SharedItems(int n) {
    Seq a, b;
    for (int k = 0; (int)a.size() < n; k++) {
        Seq item = {"<li>"};
        for (char w : std::string("abcdef")) item.push_back("t" + std::to_string(k % 50) + w + " ");
        a.insert(a.end(), item.begin(), item.end());
        b.insert(b.end(), item.begin(), item.end());
        a.insert(a.end(), {"v" + std::to_string(k), "</li>", "\n"});
        b.insert(b.end(), {"u" + std::to_string(k), "</li>", "\n"});
    }
    return {a, b};
}

TEST_F(Agree, EarlySeeds) {
    // Beside the families: dense tokens, whose automaton would outgrow its
    // room; and a run cut off by the first block, too common in the
    // window for a probe, whose end must be its first in the window.
    std::mt19937 rng(21);
    Seq dense = Uniform(rng, 12000, 465), cut = {"p0", "p1", "p2", "c"}, copies;
    for (int k = 0; k < 70; k++) copies.insert(copies.end(), {"x" + std::to_string(k), "p1", "p2"});
    for (int k = 0; k < 7000; k++) copies.push_back("f" + std::to_string(k));  // None popular.
    for (int k = 0; k < 10; k++) cut.push_back("l" + std::to_string(k));
    copies.insert(copies.end(), cut.begin() + 4, cut.end());
    copies.insert(copies.end(), {"g", "p0", "p1", "p2"});
    std::vector<std::pair<std::string, std::pair<Seq, Seq>>> small = {
        {"dense tokens past the automaton's room", {Edit(rng, dense, 300, 465), dense}},
        {"cut-off run with copies", {cut, copies}},
        {"chain", VocabularyChain(1200, 60)},
        {"chain twice", VocabularyChain(1200, 60, 2)},
        {"shuffled chain", VocabularyChain(1200, 12, 1, 5)},
        {"sparse", RepeatedAgainstSparse(1000, 100)},
        {"shared items", SharedItems(1500)},
        {"sparse, dense a", RepeatedAgainstSparse(300, 7)},
    };
    for (auto &[what, ab] : small) CheckAll(ab.first, ab.second, what);

    struct Count {
        Interrupt *in;
        long polls = 0;
    };
    auto work = [&](const std::pair<Seq, Seq> &ab) {
        Tcl_Obj *a = List(ab.first), *b = List(ab.second);
        Count count;
        Interrupt in = {[](void *data) {
                            Count *c = static_cast<Count *>(data);
                            c->polls++;
                            c->in->budget = 256;
                            return 0;
                        },
                        &count, 256, 0};
        count.in = &in;
        std::vector<MatchBlock> blocks;
        MatchLists(info, nullptr, a, b, &in, &blocks);
        return count.polls;
    };
    for (int vocabulary : {60, 1000}) {
        long w1 = work(VocabularyChain(16000, vocabulary)), w2 = work(VocabularyChain(32000, vocabulary));
        EXPECT_LT(w2, 3 * w1) << "chain of " << vocabulary << " words: " << w1 << " then " << w2;
    }
    long w1 = work(RepeatedAgainstSparse(16000, 100)), w2 = work(RepeatedAgainstSparse(32000, 100));
    EXPECT_LT(w2, 3 * w1) << "repeated against sparse: " << w1 << " then " << w2;
    w1 = work(SharedItems(16000));
    w2 = work(SharedItems(32000));
    EXPECT_LT(w2, 3 * w1) << "shared items: " << w1 << " then " << w2;
}

// Runs that an earlier level found and then cut off with a block: a
// staircase of nested suffixes (or prefixes) of one phrase, with copies of
// the whole phrase on one side, whose rows are asked of the ends of b's
// strings level after level, and copies asked alike answered once.
TEST_F(Agree, RunsCutOff) {
    struct Row { int m, copies; bool prefixes, copiesInB, asksEnds; };
    for (Row r : {Row{12, 6, false, false, false}, Row{80, 9, false, false, true},
                  Row{70, 5, true, false, false}, Row{75, 8, false, true, false}}) {
        Seq a, b, copies;
        for (int k = 0; k < r.m; k++) {
            for (int t = r.prefixes ? 0 : k; t < (r.prefixes ? r.m - k : r.m); t++) {
                a.push_back("p" + std::to_string(t));
                b.push_back("p" + std::to_string(t));
            }
            a.push_back("x" + std::to_string(k));
            b.push_back("y" + std::to_string(k));
        }
        for (int c = 0; c < r.copies; c++) {
            for (int t = 0; t < r.m; t++) copies.push_back("p" + std::to_string(t));
            copies.push_back("c" + std::to_string(c));
        }
        (r.copiesInB ? b : a).insert((r.copiesInB ? b : a).end(), copies.begin(), copies.end());
        SeedStats stats;
        std::vector<MatchBlock> blocks;
        MatchingBlockList(info, List(a), List(b), SEED_AUTO, &blocks, &stats);
        CheckAll(a, b, "staircase of " + std::to_string(r.m));
        EXPECT_TRUE(!r.asksEnds || stats.ends > 0) << "staircase of " << r.m;
    }
}

// Keys that differ only in their last byte, at every length around the
// eight bytes that the numbering compares at once; the empty string too.
TEST_F(Agree, KeysOfEveryLength) {
    std::mt19937 rng(11);
    Seq pool = {""};
    for (int len = 1; len <= 18; len++)
        for (char last : {'x', 'y'}) pool.push_back(std::string((size_t)len - 1, 'k') + last);
    for (int rep = 0; rep < 30; rep++) {
        Seq a, b;
        for (int i = 0; i < 60; i++) a.push_back(pool[rng() % pool.size()]);
        b = Edit(rng, a, 6, 3);
        for (std::string &e : b)
            if (rng() % 8 == 0 && !e.empty()) e.back() = (e.back() == 'x') ? 'y' : 'x';
        CheckAll(a, b, "rep " + std::to_string(rep));
    }
    // Every key of one to nine bytes over two bytes: short keys are told
    // apart by their first word alone, so every byte of it must count.
    Seq all;
    for (int len = 1; len <= 9; len++)
        for (int bits = 0; bits < (1 << len); bits++) {
            std::string key;
            for (int k = 0; k < len; k++) key += (bits >> k & 1) ? '\xc3' : 'a';
            all.push_back(key);
        }
    for (int rep = 0; rep < 10; rep++) {
        Seq a, b;
        for (int i = 0; i < 400; i++) a.push_back(all[rng() % all.size()]);
        for (int i = 0; i < 400; i++) b.push_back(all[rng() % all.size()]);
        CheckAll(a, b, "two bytes, rep " + std::to_string(rep));
    }
}

// Element strings with NUL bytes: the index keys stop at the NUL (as Tcl's
// string keys do), equality for widening does not.
TEST_F(Agree, NulBytesInElements) {
    std::string x("k\0x", 3), y("k\0y", 3), z("k", 1);
    CheckAll({x, "m", y, "n"}, {y, "m", x, "n"}, "nul keys");
    CheckAll({"m", x, x, "n"}, {"m", y, z, "n"}, "nul widening");
    Seq b;
    for (int i = 0; i < 250; i++) b.push_back(i % 3 ? "f" + std::to_string(i) : (i % 2 ? x : y));
    Seq a = b;
    a[100] = z;
    CheckAll(a, b, "nul popular");
    // NUL bytes inside longer strings, before and after the eighth byte.
    std::string l1("element\0one", 11), l2("element\0two", 11), l3("long element\0", 13);
    CheckAll({"p", l1, "q", l3, "r"}, {"p", l2, "q", "long element", "r"}, "long nul keys");
    CheckAll({l1, l3, "s"}, {l1, l3, "s"}, "long nul widening");
}

// The index is reused while b keeps its string form and rebuilt for
// another one; alternating between two b's gives the same results.
TEST_F(Agree, IndexReusedAndRebuilt) {
    std::mt19937 rng(5);
    Seq b1 = Zipf(rng, 600, 100), b2 = Zipf(rng, 600, 100);
    Seq a = Edit(rng, b1, 10, 20);
    Tcl_Obj *al = List(a), *b2l = List(b2);
    Check(a, b1, "first b");
    Check(a, b1, "first b again");
    Check(a, b2, "second b");
    EXPECT_EQ(Tcl_GetString(b2l), info->index->cached_b);
    Check(a, b1, "first b once more");
    ASSERT_EQ(TCL_OK, GetMatchingBlocks(info, al, b2l));
    std::string fast = Tcl_GetString(Tcl_GetObjResult(interp));
    ReferenceInfo *ref = NewReferenceInfo(interp);
    ASSERT_EQ(TCL_OK, GetMatchingBlocksReference(ref, al, b2l));
    EXPECT_EQ(fast, Tcl_GetString(Tcl_GetObjResult(interp)));
    FreeReferenceInfo(ref);
}

// The check itself: an index that no longer describes b (an entry made
// popular behind the matchers' backs) is a difference in what the record
// holds, and must be reported, not passed.
TEST_F(Agree, ADifferenceIsReported) {
    Tcl_Obj *al = List(Seq{"x", "y", "z"}), *bl = List(Seq{"x", "y", "z"});
    ASSERT_EQ(TCL_OK, GetMatchingBlocks(info, al, bl));
    ASSERT_EQ(1, MatchersAgree(info, al, bl));
    int y = info->index->keys.Find(Span{"y", 1});
    ASSERT_GE(y, 0);
    info->index->popular[y] = 1;
    info->index->codes[1] = -2 - y;
    EXPECT_EQ(0, MatchersAgree(info, al, bl));
    EXPECT_STREQ("b2j sizes differ", Tcl_GetStringResult(interp));
}

// Windows given directly, inside the sequences or not.
TEST_F(Differential, LongestMatchOnWindows) {
    std::mt19937 rng(6);
    ReferenceInfo *reference = NewReferenceInfo(interp);
    for (int rep = 0; rep < 300; rep++) {
        int n = (int)(rng() % 260);
        Seq b = (rep % 2) ? Zipf(rng, n, 30) : Uniform(rng, n, 1 + (int)(rng() % 6));
        Seq a = Edit(rng, b, (int)(rng() % 6), 10);
        Tcl_Obj *al = List(a), *bl = List(b);
        int la = (int)a.size(), lb = (int)b.size();
        std::uniform_int_distribution<int> pa(-2, la + 2), pb(-2, lb + 2);
        int alo = pa(rng), ahi = pa(rng), blo = pb(rng), bhi = pb(rng);
        if (rep % 4 != 0) {  // mostly proper windows
            alo = std::max(0, std::min(alo, la));
            ahi = std::max(alo, std::min(ahi, la));
            blo = std::max(0, std::min(blo, lb));
            bhi = std::max(blo, std::min(bhi, lb));
        }
        std::array<int, 3> fast{}, ref{};
        LongestMatchOf(info, al, bl, alo, ahi, blo, bhi, &fast[0], &fast[1], &fast[2]);
        FindLongestMatchReference(reference, al, bl, alo, ahi, blo, bhi, &ref[0], &ref[1],
                                  &ref[2]);
        ASSERT_EQ(ref, fast) << "window " << alo << " " << ahi << " " << blo << " " << bhi
                             << " rep " << rep;
    }
    FreeReferenceInfo(reference);
}

// The markup of generated HTML texts.
TEST_F(Differential, CompareMarkup) {
    std::mt19937 rng(7);
    const char *pieces[] = {"<p>", "</p>", "<b>", "</b>", "<li>", "<a href=\"x\">", "</a>",
                            "<p class=\"c\">", "<br>", " ", "\n", "  ", "the ", "cat ",
                            "sat", " on ", "mat.", "word", "<em>", "</em>"};
    for (int rep = 0; rep < 60; rep++) {
        std::string s1, s2;
        int n = 20 + (int)(rng() % 400);
        for (int i = 0; i < n; i++) s1 += pieces[rng() % 20];
        s2 = s1;
        for (int e = 0; e < 1 + rep % 6 && !s2.empty(); e++) {
            size_t at = rng() % s2.size();
            s2.insert(at, pieces[rng() % 20]);
            if (rng() % 2) s2.erase(rng() % s2.size(), 1 + rng() % 6);
        }
        Tcl_Obj *t1 = List(std::vector<std::string>{s1}), *t2 = List(std::vector<std::string>{s2});
        Tcl_Obj *x1, *x2;
        Tcl_ListObjIndex(nullptr, t1, 0, &x1);
        Tcl_ListObjIndex(nullptr, t2, 0, &x2);
        EXPECT_EQ(1, ComparesAgree(info, x1, x2))
            << "rep " << rep << ": " << Tcl_GetString(Tcl_GetObjResult(interp));
    }
    using namespace std::string_literals;
    std::string longMiddle;
    for (int i = 0; longMiddle.size() < 9000; i++) {
        longMiddle += (i % 7 == 0) ? "<p class=\"c\">" : (i % 3 == 0) ? "  " : "w" + std::to_string(i % 50) + " ";
    }
    // Texts alike at their start or end whose tokens are cut at other
    // places there: a word or tag that goes on in one text, white space
    // that joins a word.
    for (auto [s1, s2] : std::vector<std::pair<std::string, std::string>>{
             {"ab", "abc"}, {"a b", "a bc"}, {"<a", "<ab>"}, {"x <b", "x <b>y"},
             {"x y", "x  y"}, {"bc", "abc"}, {"b>c d", "<b>c d"}, {"a\n b", "a b"},
             {"12345678 x", "12345678x"}, {"p q r s", "p q r s"},
             // Words read eight bytes at a time: control bytes that are
             // not white space, a "<" or white space past the eighth
             // byte; a token at a text's end against one in the middle.
             {"x a\x01b\x1f\x7f\xc2\xa0" "cdefghij\x0b\x0c", "x a\x01b\x1f\x7f\xc2\xa0" "cdefghik\x0b\x0c"},
             {"abcdefghi<b>jklmnopqrstu\r", "abcdefghi <b>jklmnopqrstu\r"},
             {"<b>ab", "<i>ab<i>0123456789"}, {"<b>abcdefghijk", "<i>abcdefghijk<i>0123456789"},
             // Texts alike in their middle only, followed token by
             // token: NUL bytes there, stretches moved, a stretch
             // longer than the bytes compared at a time.
             {"x p\0q r s\0 t u"s, "y p\0q r s\0 t u y"s}, {"z a b c d e f z", "y f e d a b c d y"},
             {"x " + longMiddle + "u", "y " + longMiddle + "v"},
             {"x " + longMiddle + "u", "y " + longMiddle.substr(1) + "v"}}) {
        Tcl_Obj *x1 = Tcl_NewStringObj(s1.data(), (int)s1.size());
        Tcl_Obj *x2 = Tcl_NewStringObj(s2.data(), (int)s2.size());
        held.push_back(x1);
        held.push_back(x2);
        Tcl_IncrRefCount(x1);
        Tcl_IncrRefCount(x2);
        EXPECT_EQ(1, ComparesAgree(info, x1, x2)) << s1 << " / " << s2;
        EXPECT_EQ(1, ComparesAgree(info, x2, x1)) << s2 << " / " << s1;
    }
}

// Real page revisions, where the folder beside the project holds them.
TEST_F(Differential, CorpusPairs) {
    std::string dir = TAGSIFT_CORPUS_DIR;
    if (const char *env = getenv("TAGSIFT_CORPUS")) dir = env;
    auto read = [&](const std::string &name) {
        std::ifstream f(dir + "/" + name);
        std::stringstream ss;
        ss << f.rdbuf();
        return std::make_pair(bool(f), ss.str());
    };
    int pairs = 0;
    for (const char *name : {"javaguide-step", "jsguide-step", "cppguide-far"}) {
        auto [ok1, s1] = read(std::string(name) + ".old.html");
        auto [ok2, s2] = read(std::string(name) + ".new.html");
        if (!ok1 || !ok2) continue;
        Tcl_Obj *t1 = Tcl_NewStringObj(s1.c_str(), (int)s1.size());
        Tcl_Obj *t2 = Tcl_NewStringObj(s2.c_str(), (int)s2.size());
        held.push_back(t1);
        held.push_back(t2);
        Tcl_IncrRefCount(t1);
        Tcl_IncrRefCount(t2);
        EXPECT_EQ(1, ComparesAgree(info, t1, t2))
            << name << ": " << Tcl_GetString(Tcl_GetObjResult(interp));
        pairs++;
    }
    if (pairs == 0) GTEST_SKIP() << "no corpus in " << dir;
}

}  // namespace
