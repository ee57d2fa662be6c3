// A computation that its host asks to stop: it stops at whichever
// question the host says stop, building the index or matching; an index
// being built is dropped, never kept half built; the next call is whole.
#include "internals.h"

#include <random>
#include <string>

namespace {

using Stop = Embedded;

struct Host {
    int asked = 0, stopAt = 0;
};

int PollStop(void *data) {
    Host *h = static_cast<Host *>(data);
    return ++h->asked >= h->stopAt;
}

TEST_F(Stop, AtEveryQuestion) {
    std::mt19937 rng(12);
    std::vector<std::string> bv, av;
    for (int i = 0; i < 60000; i++) bv.push_back("w" + std::to_string(rng() % 8000));
    av = bv;
    for (int e = 0; e < 120; e++) av[rng() % av.size()] = "x" + std::to_string(e);
    Tcl_Obj *a = List(av), *b = List(bv), *other = List("p q");
    ASSERT_EQ(TCL_OK, GetMatchingBlocks(info, a, b));
    std::string expected = Tcl_GetStringResult(interp);

    int reading = 0, building = 0, matching = 0;
    for (int n = 1; n < 200; n++) {
        IndexB(info, other);
        Host host;
        host.stopAt = n;
        Interrupt in = {PollStop, &host, 1, 0};
        std::vector<MatchBlock> blocks;
        MatchLists(info, nullptr, a, b, &in, &blocks);
        if (!in.stopped) {
            EXPECT_GT(n, 5) << "too few questions to the host";
            break;
        }
        EXPECT_EQ(n, host.asked);
        int blen;
        const char *bstr = Tcl_GetStringFromObj(b, &blen);
        if (info->index->IsFor(FORM_LIST, bstr, blen)) {
            matching++;
        } else if (info->index->IsFor(FORM_LIST, "p q", 3)) {
            EXPECT_EQ(0, building + matching) << "stopped at question " << n;
            reading++;
        } else {
            EXPECT_FALSE(info->index->built) << "stopped at question " << n;
            building++;
        }
        ASSERT_EQ(TCL_OK, GetMatchingBlocks(info, a, b));
        EXPECT_EQ(expected, Tcl_GetStringResult(interp)) << "after a stop at question " << n;
    }
    EXPECT_GT(reading, 0);
    EXPECT_GT(building, 0);
    EXPECT_GT(matching, 0);
}

}  // namespace

// The tokenizer and the comparison likewise: at each of the points where
// they ask the host, a stop makes the call fail with the message the poll
// left, with nothing held back (the sanitizer and valgrind builds see a
// leak or a stale value), and the next call gives the full result. Also: the poll leaves the interpreter alone
// where its version lacks the checks.
namespace {

// Says stop at its nth question, leaving a message as a real poll would.
struct StopAt {
    Tcl_Interp *interp;
    long n;
    long asked = 0;
};

int StopAtPoll(void *data) {
    StopAt *s = static_cast<StopAt *>(data);
    if (++s->asked < s->n) return 0;
    Tcl_SetObjResult(s->interp, Tcl_NewStringObj("stopped", -1));
    return 1;
}

Interrupt Asking(StopAt *s) {
    Interrupt in;
    in.poll = StopAtPoll;
    in.data = s;
    in.budget = INTERRUPT_STRIDE;
    in.stopped = 0;
    return in;
}

class Stops : public Embedded {
  protected:
    // Runs call with a poll that stops at its 1st, 2nd, ... question until
    // a run ends without being stopped; every stopped run must fail with
    // the poll's message. Returns how many runs were stopped.
    template <typename Call>
    long EveryStop(Call call) {
        for (long n = 1;; n++) {
            StopAt s{interp, n};
            Interrupt in = Asking(&s);
            int code = call(&in);
            if (!in.stopped) {
                EXPECT_EQ(TCL_OK, code);
                return n - 1;
            }
            EXPECT_EQ(TCL_ERROR, code) << "stop at question " << n;
            EXPECT_STREQ("stopped", Tcl_GetStringResult(interp));
        }
    }
};

// Large enough for several questions in each pass of each loop.
std::string Page(int paragraphs, const char *word) {
    std::string s;
    for (int p = 0; p < paragraphs; p++) {
        s += "<p>one two <b>three</b> four\n";
        if (p % 50 == 0) s += word;
        s += " five six</p>\n";
    }
    return s;
}

TEST_F(Stops, TolistStopsAtEveryQuestion) {
    std::string text = Page(8000, "seven");
    ASSERT_EQ(TCL_OK, ToList(info, text.data(), (int)text.size(), nullptr));
    std::string expected = Tcl_GetString(Tcl_GetObjResult(interp));
    long stops = EveryStop([&](Interrupt *in) {
        return ToList(info, text.data(), (int)text.size(), in);
    });
    EXPECT_GT(stops, 20);
    EXPECT_EQ(expected, Tcl_GetString(Tcl_GetObjResult(interp)));
}

TEST_F(Stops, CompareStopsAtEveryQuestion) {
    std::string old = Page(20000, "seven"), neu = Page(20000, "eight");
    Tcl_Obj *s1 = Tcl_NewStringObj(old.data(), (int)old.size());
    Tcl_Obj *s2 = Tcl_NewStringObj(neu.data(), (int)neu.size());
    Tcl_IncrRefCount(s1);
    Tcl_IncrRefCount(s2);
    held.push_back(s1);
    held.push_back(s2);

    ASSERT_EQ(TCL_OK, HtmlCompare(info, s1, s2, 0, nullptr));
    std::string expected = Tcl_GetStringResult(interp);
    for (int changesOnly = 0; changesOnly <= 1; changesOnly++) {
        long stops = EveryStop([&](Interrupt *in) {
            return HtmlCompare(info, s1, s2, changesOnly, in);
        });
        EXPECT_GT(stops, 20);
    }
    ASSERT_EQ(TCL_OK, HtmlCompare(info, s1, s2, 0, nullptr));
    EXPECT_EQ(expected, Tcl_GetStringResult(interp));
}

// An interpreter whose time limit has passed: the poll says stop with
// Tcl's message, unless the record says the interpreter is older than
// the limits.
TEST_F(Embedded, PollAsksOnlyWhatTheVersionHas) {
    Tcl_Time past = {1, 0};
    Tcl_LimitSetTime(interp, &past);
    Tcl_LimitSetGranularity(interp, TCL_LIMIT_TIME, 1);
    Tcl_LimitTypeSet(interp, TCL_LIMIT_TIME);
    std::string text(1 << 20, ' ');

    info->tclVersion = 804;
    Interrupt in;
    InitInterrupt(info, &in);
    EXPECT_EQ(TCL_OK, ToList(info, text.data(), (int)text.size(), &in));

    info->tclVersion = 806;
    InitInterrupt(info, &in);
    EXPECT_EQ(TCL_ERROR, ToList(info, text.data(), (int)text.size(), &in));
    EXPECT_STREQ("time limit exceeded", Tcl_GetStringResult(interp));
    Tcl_LimitTypeReset(interp, TCL_LIMIT_TIME);
}

TEST(TclVersion, ReadFromTheVersionString) {
    EXPECT_EQ(806, TclVersionNumber("8.6.13"));
    EXPECT_EQ(805, TclVersionNumber("8.5b1"));
    EXPECT_EQ(803, TclVersionNumber("8.3"));
    EXPECT_EQ(810, TclVersionNumber("8.10.0"));
    EXPECT_EQ(0, TclVersionNumber("x8.6"));
    EXPECT_EQ(0, TclVersionNumber("8"));
    EXPECT_EQ(0, TclVersionNumber(nullptr));
}

// Small values, where the bound is decided by the lengths alone or by the
// scan; the values past the limit are in tests/host.test.
TEST_F(Embedded, StringFormFitsWithoutMakingIt) {
    Tcl_Obj *e = Tcl_NewStringObj("a b", -1);
    Tcl_Obj *objv[3] = {e, e, e};
    Tcl_Obj *list = Tcl_NewListObj(3, objv);
    Tcl_IncrRefCount(list);
    Tcl_Obj *nested = Tcl_NewListObj(1, &list);
    Tcl_IncrRefCount(nested);
    EXPECT_TRUE(StringFormFits(nested));
    EXPECT_EQ(nullptr, nested->bytes);
    EXPECT_EQ(nullptr, list->bytes);
    Tcl_DecrRefCount(nested);
    Tcl_DecrRefCount(list);
    EXPECT_EQ(536870909, TclListMax());
    EXPECT_TRUE(ListLengthFits(interp, 536870909));
    EXPECT_FALSE(ListLengthFits(interp, 536870910));
    EXPECT_STREQ("max length of a Tcl list (536870909 elements) exceeded",
                 Tcl_GetStringResult(interp));
    EXPECT_TRUE(StringLengthFits(interp, 2147483647));
    EXPECT_FALSE(StringLengthFits(interp, 2147483648u));
    EXPECT_STREQ("max size for a Tcl value (2147483647 bytes) exceeded",
                 Tcl_GetStringResult(interp));
}

}  // namespace
