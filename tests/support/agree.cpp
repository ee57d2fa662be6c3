// The module's matcher checked against the reference: the same blocks,
// opcodes, markup and index, and the same blocks by every way of finding
// seeds.
#include "reference.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

namespace {

// The longest run of every row of the window, by the method's own steps:
// a run ending at (i, j) extends the one that ended at (i - 1, j - 1).
// Calls visit(i, run, first end) per row until it returns false.
template <typename Visit>
void RowSteps(const EncodedPair &p, const Window &w, Visit visit) {
    // Slot 0 of prev and cur stands for column blo - 1, so a run at column blo starts from zero.
    // prev[x] holds the run ending at column blo + x - 1 in the row before.
    int width = w.bhi - w.blo;
    std::vector<int> prev((size_t)width + 1, 0), cur((size_t)width + 1, 0);
    const int *start = p.positions->start.data(), *pos = p.positions->pos.data();
    // touched holds the slots this row wrote and last those the row before wrote, so clearing
    // costs only the slots that were set, not the whole width.
    std::vector<int> touched, last;
    for (int i = w.alo; i < w.ahi; i++) {
        int c = p.wa[i], best = 0, end = -1;
        touched.clear();
        // A negative code has no positions, so the row's best stays 0 with end -1, and the next
        // row's runs start over.
        if (c >= 0)
            for (int q = start[c]; q < start[c + 1]; q++) {
                int j = pos[q];
                if (j < w.blo || j >= w.bhi) continue;
                // Example with a = "p q" and b = "p q": row 0 sets cur[1] = 1 for j = 0, then row
                // 1 reads prev[1] + 1 = 2 at j = 1, giving best 2 with end 1, the run's last
                // column.
                int k = prev[(size_t)(j - w.blo)] + 1;  // prev[x]: run ending at column x - 1
                cur[(size_t)(j - w.blo + 1)] = k;
                touched.push_back(j - w.blo + 1);
                // The strict comparison keeps the first position visited among runs of equal
                // length.
                if (k > best) best = k, end = j;
            }
        // The old slots are cleared before the new ones are copied. In the other order, a slot
        // written in both rows would lose its new value.
        for (int x : last) prev[(size_t)x] = 0;
        for (int x : touched) prev[(size_t)x] = cur[(size_t)x], cur[(size_t)x] = 0;
        last = touched;
        // A false return from visit ends the scan before the window's last row.
        if (!visit(i, best, end)) return;
    }
}

// The same through an automaton of the window of b.
template <typename Visit>
void WindowAutomaton(const EncodedPair &p, const Window &w, Visit visit) {
    // The automaton covers only b[blo, bhi), so l is the longest stretch of that window ending at
    // a[i]. It gives -1 as the end when nothing matches, as RowSteps does.
    SuffixAutomaton automaton;
    automaton.Build(p.wb, w.blo, w.bhi, p.nkeys, nullptr);
    int v = 0, l = 0;
    for (int i = w.alo; i < w.ahi; i++) {
        automaton.Step(&v, &l, p.wa[i]);
        if (!visit(i, l, l > 0 ? automaton.First(v) : -1)) return;
    }
}

}  // namespace

// The index is always rebuilt for b. When b cannot be read as a list, an empty sequence is indexed
// instead.
void IndexB(TagsiftInfo *info, Tcl_Obj *b) {
    Sequence elements;
    IndexLoan index(info);
    if (!ListElements(nullptr, b, &elements, nullptr)) elements = Sequence();
    IndexList(index.Get(), b, elements, nullptr);
}

// When either value is not a list, the outputs are never written.
void LongestMatchOf(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b, int alo, int ahi, int blo,
                    int bhi, int *besti, int *bestj, int *bestsize) {
    Sequence as, bs;
    IndexB(info, b);
    if (!ListElements(nullptr, a, &as, nullptr) || !ListElements(nullptr, b, &bs, nullptr)) return;
    int lena = as.Length(), lenb = bs.Length();
    // The window is clamped to the lists and to a width of at least zero. For example, alo = ahi =
    // 1 gives an empty window, and the result stays {1 0 0}.
    Window inside = {std::max(alo, 0), std::min(ahi, lena), std::max(blo, 0), std::min(bhi, lenb)};
    inside.ahi = std::max(inside.ahi, inside.alo);
    inside.bhi = std::max(inside.bhi, inside.blo);
    PairCodes codes;
    codes.Encode(*info->index, as, bs, nullptr);
    SeedSearch seeds(codes.Pair(), nullptr);
    // The whole pair is scanned with the automaton layout, within the budget AutomatonBudget
    // gives.
    seeds.ScanWhole(LAYOUT_AUTOMATON, SeedSearch::AutomatonBudget(codes.Pair()));
    Seed s;
    MatchBlock m = {alo, blo, 0};
    FindLongestMatch(codes.Pair(), inside, INT_MAX, [&](const Window &w, int bound, Seed *seed) {
        SeedWay way;
        return seeds.Find(w, bound, seed, &way);
    }, &s, &m);
    // After a clamp moved the window's start and nothing matched, the caller's own alo and blo are
    // reported, not the clamped ones.
    if (m.size == 0 && (alo != inside.alo || blo != inside.blo)) m = {alo, blo, 0};
    *besti = m.i;
    *bestj = m.j;
    *bestsize = m.size;
}

// stats may be null; the counts then go to a local record. If a list cannot be read, blocks is
// left empty, without the closing block.
void MatchingBlockList(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b, SeedMethod method,
                       std::vector<MatchBlock> *blocks, SeedStats *stats) {
    SeedStats own;
    if (stats == nullptr) stats = &own;
    blocks->clear();
    Sequence as, bs;
    IndexB(info, b);
    if (!ListElements(nullptr, a, &as, nullptr) || !ListElements(nullptr, b, &bs, nullptr)) return;
    int lena = as.Length(), lenb = bs.Length();
    PairCodes codes;
    codes.Encode(*info->index, as, bs, nullptr);
    SeedSearch seeds(codes.Pair(), nullptr);
    Window whole = {0, lena, 0, lenb};

    // The three automatic methods share one scan. Only SEED_AUTO is held to the automaton budget;
    // the others force their layout with no limit.
    if (method == SEED_AUTO || method == SEED_AUTO_AUTOMATON || method == SEED_AUTO_SORTED) {
        seeds.ScanWhole(method == SEED_AUTO_SORTED ? LAYOUT_SORTED : LAYOUT_AUTOMATON,
                        method == SEED_AUTO ? SeedSearch::AutomatonBudget(codes.Pair()) : SIZE_MAX);
        Helper(codes.Pair(), whole, [&](const Window &w, int bound, Seed *s) {
            SeedWay way;
            seeds.Find(w, bound, s, &way);
            stats->windows++;
            // Each window adds one to the count that the way reported by Find indexes in this
            // array.
            long *count[] = {&stats->bounded, &stats->scan, &stats->probe, &stats->ends};
            (*count[way])++;
            return true;
        }, nullptr, blocks);
    } else {
        // Every row of every window searched by one way alone.
        Helper(codes.Pair(), whole, [&](const Window &w, int bound, Seed *s) {
            SeedSearch::Best best;
            // The bound is clipped to the window's shorter side. Zero means an empty window, and
            // best stays empty.
            bound = std::min(bound, std::min(w.ahi - w.alo, w.bhi - w.blo));
            if (bound > 0) {
                auto visit = [&](int i, int len, int end) {
                    best.Offer(len, i, end);
                    // The scan stops once a run of the full bound is held, since no later row can
                    // give a longer one.
                    return best.len < bound || i < best.row;
                };
                if (method == SEED_ROWS)
                    RowSteps(codes.Pair(), w, visit);
                else
                    WindowAutomaton(codes.Pair(), w, visit);
            }
            *s = best.AsSeed(w);
            return true;
        }, nullptr, blocks);
    }
    // The list always ends with the block {lena lenb 0}, the same closing block the
    // getmatchingblocks result ends with.
    blocks->push_back({lena, lenb, 0});
}

std::string IndexDifference(ReferenceInfo *ref, const ElementIndex &index) {
    // A cached b in the reference must go with a built index. When one is cached, the index must
    // be in list form for the same string.
    if ((ref->cached_b == nullptr) != !index.built ||
        (ref->cached_b != nullptr &&
         (index.form != FORM_LIST ||
          !index.IsFor(FORM_LIST, ref->cached_b, ref->cached_b_length))))
        return "cached_b differs";
    if (!index.built) return "";
    int popular = 0;
    for (char p : index.popular) popular += p;
    // The reference's b2j holds only elements that are not popular, while keys holds both, so the
    // popular count is subtracted first.
    if (ref->b2j.numEntries != index.keys.Size() - popular) return "b2j sizes differ";
    if (ref->popular.numEntries != popular) return "popular sizes differ";
    Tcl_HashSearch search;
    for (Tcl_HashEntry *e = Tcl_FirstHashEntry(&ref->b2j, &search); e != nullptr;
         e = Tcl_NextHashEntry(&search)) {
        const char *key = (const char *)Tcl_GetHashKey(&ref->b2j, e);
        int id = index.keys.Find(Span{key, (int)strlen(key)});
        if (id < 0 || index.popular[id]) return std::string("b2j entry missing: ") + key;
        std::string positions;
        for (int k = index.b2j.start[id]; k < index.b2j.start[id + 1]; k++)
            positions += (positions.empty() ? "" : " ") + std::to_string(index.b2j.pos[k]);
        if (positions != Tcl_GetString((Tcl_Obj *)Tcl_GetHashValue(e)))
            return std::string("b2j positions differ: ") + key;
    }
    // For popular elements only membership is checked; no positions are kept for them.
    for (Tcl_HashEntry *e = Tcl_FirstHashEntry(&ref->popular, &search); e != nullptr;
         e = Tcl_NextHashEntry(&search)) {
        const char *key = (const char *)Tcl_GetHashKey(&ref->popular, e);
        int id = index.keys.Find(Span{key, (int)strlen(key)});
        if (id < 0 || !index.popular[id]) return std::string("popular entry missing: ") + key;
    }
    return "";
}

namespace {

// Each block ends with a space, which the "versus " message in MatchersAgree relies on.
std::string BlocksString(const std::vector<MatchBlock> &blocks) {
    std::string s;
    for (const MatchBlock &m : blocks)
        s += "{" + std::to_string(m.i) + " " + std::to_string(m.j) + " " +
             std::to_string(m.size) + "} ";
    return s;
}

// Runs one command of both matchers; "" when code and result agree.
template <typename Run>
std::string Differ(Tcl_Interp *interp, const char *what, Run run) {
    // The reference runs first. Its result is held in an ObjRef before the fast run replaces the
    // interpreter's result.
    int rcRef = run(1);
    ObjRef ref(Tcl_GetObjResult(interp));
    int rcFast = run(0);
    ObjRef fast(Tcl_GetObjResult(interp));
    if (rcRef != rcFast) return std::string(what) + ": return codes differ";
    if (strcmp(Tcl_GetString(ref.obj), Tcl_GetString(fast.obj)) != 0)
        return std::string(what) + ": reference gives {" + Tcl_GetString(ref.obj) +
               "}, fast gives {" + Tcl_GetString(fast.obj) + "}";
    return "";
}

// The reason, or an empty string, becomes the result. The return is 1 when the matchers agree and
// 0 when they differ.
int Verdict(Tcl_Interp *interp, const std::string &why) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(why.c_str(), (int)why.size()));
    return why.empty() ? 1 : 0;
}

// Runs check with a reference record of its own; out of memory is -1.
template <typename Check>
int WithReference(TagsiftInfo *info, Check check) {
    // The reference record is freed on both paths. An allocation failure returns -1 with the
    // message "out of memory".
    Tcl_Interp *interp = info->interp;
    ReferenceInfo *ref = NewReferenceInfo(interp);
    std::string why;
    try {
        why = check(ref);
    } catch (const std::bad_alloc &) {
        FreeReferenceInfo(ref);
        Tcl_SetObjResult(interp, Tcl_NewStringObj("out of memory", -1));
        return -1;
    }
    FreeReferenceInfo(ref);
    return Verdict(interp, why);
}

}  // namespace

int MatchersAgree(TagsiftInfo *info, Tcl_Obj *a, Tcl_Obj *b) {
    Tcl_Interp *interp = info->interp;
    return WithReference(info, [&](ReferenceInfo *ref) {
        std::string why = Differ(interp, "getmatchingblocks", [&](int reference) {
            return reference ? GetMatchingBlocksReference(ref, a, b)
                             : GetMatchingBlocks(info, a, b);
        });
        if (why.empty())
            why = Differ(interp, "getopcodes", [&](int reference) {
                return reference ? GetOpcodesReference(ref, a, b) : GetOpcodes(info, a, b);
            });
        // The index is compared here, because the MatchingBlockList calls below rebuild it from b.
        if (why.empty()) why = IndexDifference(ref, *info->index);
        int n;
        // Seed methods are compared only when both values are lists; n is not used.
        if (why.empty() && Tcl_ListObjLength(nullptr, a, &n) == TCL_OK &&
            Tcl_ListObjLength(nullptr, b, &n) == TCL_OK) {
            std::vector<MatchBlock> autoBlocks, blocks;
            // SEED_AUTO is the baseline. Every other method must give the same block string.
            MatchingBlockList(info, a, b, SEED_AUTO, &autoBlocks);
            for (SeedMethod m : {SEED_ROWS, SEED_AUTOMATON, SEED_AUTO_AUTOMATON, SEED_AUTO_SORTED}) {
                MatchingBlockList(info, a, b, m, &blocks);
                // Only the first disagreement is kept, but every method still runs.
                if (why.empty() && BlocksString(blocks) != BlocksString(autoBlocks))
                    why = "seed methods disagree: " + BlocksString(autoBlocks) + "versus " +
                          BlocksString(blocks);
            }
        }
        return why;
    });
}

int ComparesAgree(TagsiftInfo *info, Tcl_Obj *s1, Tcl_Obj *s2) {
    Tcl_Interp *interp = info->interp;
    return WithReference(info, [&](ReferenceInfo *ref) {
        std::string why;
        // The plain compare runs first, then -changesonly, stopping at the first difference.
        for (int changesOnly = 0; changesOnly < 2 && why.empty(); changesOnly++)
            why = Differ(interp, changesOnly ? "compare -changesonly" : "compare",
                         [&](int reference) {
                             return reference
                                        ? HtmlCompareReference(info, ref, s1, s2, changesOnly)
                                        : HtmlCompare(info, s1, s2, changesOnly);
                         });
        return why;
    });
}
