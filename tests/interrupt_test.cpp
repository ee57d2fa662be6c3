// A computation that its host asks to stop: it stops at whichever
// question the host says stop, building the index or matching; an index
// being built is dropped, never kept half built; the next call is whole.
#include "internals.h"

#include <random>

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
    for (int i = 0; i < 150000; i++) bv.push_back("w" + std::to_string(rng() % 20000));
    av = bv;
    for (int e = 0; e < 300; e++) av[rng() % av.size()] = "x" + std::to_string(e);
    Tcl_Obj *a = List(av), *b = List(bv), *other = List("p q");
    int la = (int)av.size(), lb = (int)bv.size();
    ASSERT_EQ(TCL_OK, GetMatchingBlocks(info, a, b));
    std::string expected = Tcl_GetStringResult(interp);

    int building = 0, matching = 0;
    for (int n = 1; n < 100; n++) {
        ChainB(info, other);
        Host host;
        host.stopAt = n;
        Interrupt in = {PollStop, &host, 1, 0};
        info->matches = Tcl_NewListObj(0, nullptr);
        Tcl_IncrRefCount(info->matches);
        Helper(info, a, b, 0, la, 0, lb, &in);
        Tcl_DecrRefCount(info->matches);
        if (!in.stopped) {
            EXPECT_GT(n, 5) << "too few questions to the host";
            break;
        }
        EXPECT_EQ(n, host.asked);
        int blen;
        const char *bstr = Tcl_GetStringFromObj(b, &blen);
        if (info->index->IsFor(FORM_LIST, bstr, blen)) {
            matching++;
        } else {
            EXPECT_FALSE(info->index->built) << "stopped at question " << n;
            building++;
        }
        ASSERT_EQ(TCL_OK, GetMatchingBlocks(info, a, b));
        EXPECT_EQ(expected, Tcl_GetStringResult(interp)) << "after a stop at question " << n;
    }
    EXPECT_GT(building, 0);
    EXPECT_GT(matching, 0);
}

}  // namespace
