// The comparison on two texts: the rest of the input after the first byte,
// split at the first 0xFE byte. Bit 0 of the first byte passes the bytes
// raw (invalid UTF-8 included; NUL bytes too where RawNul allows)
// instead of read as UTF-8. Both forms of the command
// must succeed; their markup must never nest or hold a structural tag;
// the full form with its markup taken out must be the second text with
// only structural tags and white space added; a text compared with itself
// comes back unchanged; the literal reference matcher gives the same
// outputs.
#include "harness.h"

namespace {

using namespace fuzz;

Tcl_Obj *Text(bool raw, const uint8_t *p, size_t n) {
    if (!raw) return ScriptText(p, n);
    std::string s((const char *)p, n);
    if (!RawNul())
        for (char &c : s)
            if (c == '\0') c = '\x01';
    return RawText((const uint8_t *)s.data(), s.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    Held hold;
    bool raw = data[0] & 1;
    const uint8_t *rest = data + 1;
    size_t n = size - 1;
    const uint8_t *sep = (const uint8_t *)memchr(rest, 0xFE, n);
    size_t n1 = sep ? (size_t)(sep - rest) : n;
    Tcl_Obj *s1 = hold(Text(raw, rest, n1));
    Tcl_Obj *s2 = hold(sep ? Text(raw, sep + 1, n - n1 - 1) : Text(raw, rest, 0));

    ResetIndex();
    if (Call({Word("compare"), s1, s2}) != TCL_OK)
        Fail("compare failed: %s", Tcl_GetStringResult(Interp()));
    std::string full = Bytes(Tcl_GetObjResult(Interp()));
    if (Call({Word("compare"), s1, s2, Word("-changesonly")}) != TCL_OK)
        Fail("compare -changesonly failed: %s", Tcl_GetStringResult(Interp()));
    std::string changes = Bytes(Tcl_GetObjResult(Interp()));

    std::string t1 = Bytes(s1), t2 = Bytes(s2);
    if (!HasMarkers(t1) && !HasMarkers(t2)) {
        if (Call({Word("tolist"), s2}) != TCL_OK) Fail("tolist failed");
        std::vector<std::string> tokens2 = Elements(Tcl_GetObjResult(Interp()));
        CheckResidue(CheckWrappers(full), tokens2);
        CheckWrappers(changes);
    }

    // The same outputs, in both modes, with the literal reference matcher.
    ExpectAgree(ComparesAgree(Record(), s1, s2), "comparisons");

    if (Call({Word("compare"), s2, s2}) != TCL_OK) Fail("compare with itself failed");
    if (Bytes(Tcl_GetObjResult(Interp())) != t2) Fail("a text compared with itself changed");
    return 0;
}
