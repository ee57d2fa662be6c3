// The matcher on two lists cut from the input. The first byte chooses how
// the rest (split at the first 0xFE byte) becomes two lists, and whether
// they are passed as list values or as their string forms. Each input is
// matched three times: against an index just built for a list that
// differs from the second only at its end, against a fresh index, and for
// the opcodes against the index kept from the call before (each input
// starts from the same index); all three must agree and keep the
// properties of blocks and opcodes. Then the literal reference matcher
// must give the same blocks, opcodes and index.
//
// Lines are made raw (any bytes but NUL, see RawNul) when bit 4 of the
// first byte is set, else read as UTF-8; the texts of tokens are read as
// UTF-8.
#include "harness.h"

namespace {

using namespace fuzz;

// Elements that repeat a lot and that need quoting in a list's string form.
const char *const kAlphabet[16] = {
    "a", "b", "c", "{", "}", "\\", "a b", "",
    " ", "\"", "{a}", "$x [y]", "\xc3\xa9", "\xc0\x80", "\\{", "<p>"};

Tcl_Obj *MakeList(int how, const uint8_t *p, size_t n) {
    if (how == 0) {  // the tokens of the text
        Tcl_Obj *text = ScriptText(p, n);
        Tcl_IncrRefCount(text);
        if (Call({Word("tolist"), text}) != TCL_OK) Fail("tolist failed");
        Tcl_DecrRefCount(text);
        return Tcl_DuplicateObj(Tcl_GetObjResult(Interp()));
    }
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    switch (how) {
    case 1:  // one element of sixteen for each byte
        for (size_t k = 0; k < n; k++)
            Tcl_ListObjAppendElement(nullptr, list, Word(kAlphabet[p[k] & 15]));
        return list;
    case 2:  // lines, any bytes
    case 6: {
        size_t start = 0;
        for (size_t k = 0; k <= n; k++) {
            if (k == n || p[k] == '\n') {
                std::string line((const char *)p + start, k - start);
                if (how == 6 && !RawNul())
                    for (char &c : line)
                        if (c == '\0') c = '\x01';
                Tcl_ListObjAppendElement(nullptr, list,
                    how == 6 ? RawText((const uint8_t *)line.data(), line.size())
                             : ScriptText(p + start, k - start));
                start = k + 1;
            }
        }
        return list;
    }
    default:  // one element of three for each byte: long lists of few
              // elements, where the index leaves the frequent ones out
        for (size_t k = 0; k < n; k++)
            for (int r = 0; r < 1 + (p[k] >> 6); r++)
                Tcl_ListObjAppendElement(nullptr, list, Word(kAlphabet[p[k] % 3]));
        return list;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    Held hold;
    uint8_t mode = data[0];
    const uint8_t *rest = data + 1;
    size_t n = size - 1;
    const uint8_t *sep = (const uint8_t *)memchr(rest, 0xFE, n);
    size_t na = sep ? (size_t)(sep - rest) : n;
    const uint8_t *pb = sep ? sep + 1 : rest + n;
    size_t nb = sep ? n - na - 1 : 0;

    int how = ((mode & 3) == 2 && (mode & 16)) ? 6 : (mode & 3);
    Tcl_Obj *a = hold(MakeList(how, rest, na));
    Tcl_Obj *b = (mode & 8) ? a : hold(MakeList(how, pb, nb));
    if (mode & 4) {  // as a script would pass them: string forms only
        std::string fa = Bytes(a), fb = Bytes(b);
        a = hold(Tcl_NewStringObj(fa.data(), (int)fa.size()));
        b = (mode & 8) ? a : hold(Tcl_NewStringObj(fb.data(), (int)fb.size()));
    }
    std::vector<std::string> ea = Elements(a), eb = Elements(b);

    ResetIndex();
    // A neighbour of b: one element more.
    Tcl_Obj *near = hold(Tcl_DuplicateObj(b));
    Tcl_ListObjAppendElement(nullptr, near, Word((mode & 16) ? "a" : "{"));
    if (Call({Word("getmatchingblocks"), a, near}) != TCL_OK) Fail("getmatchingblocks failed");

    if (Call({Word("getmatchingblocks"), a, b}) != TCL_OK) Fail("getmatchingblocks failed");
    Tcl_Obj *afterNear = hold(Tcl_GetObjResult(Interp()));
    ResetIndex();
    if (Call({Word("getmatchingblocks"), a, b}) != TCL_OK) Fail("getmatchingblocks failed");
    Tcl_Obj *blocks = hold(Tcl_GetObjResult(Interp()));
    if (Bytes(afterNear) != Bytes(blocks))
        Fail("the blocks depend on the index built before:\n%s\n%s",
             Tcl_GetString(afterNear), Tcl_GetString(blocks));
    Rows rows = IntRows(blocks, 3);
    CheckBlocks(ea, eb, rows);

    if (Call({Word("getopcodes"), a, b}) != TCL_OK) Fail("getopcodes failed");
    Tcl_Obj *opcodes = hold(Tcl_GetObjResult(Interp()));
    CheckOpcodes(ea, eb, opcodes, rows);

    // The fast matcher against the literal reference one: blocks, opcodes,
    // every way of finding seeds and the index left behind must agree. The
    // fast one runs on the command's own record, from the index left above.
    ExpectAgree(MatchersAgree(Record(), a, b), "matchers");
    return 0;
}
