// The tokenizer on any text: the first byte says whether the rest comes
// as a script would have it (read as UTF-8) or raw from C code (any bytes,
// NUL included); the tokens must join to the text and keep their shapes,
// and the token list must read back as the same list from its string form.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace fuzz;
    if (size == 0) return 0;
    Held hold;
    bool raw = data[0] & 1;
    Tcl_Obj *text = hold(raw ? RawText(data + 1, size - 1) : ScriptText(data + 1, size - 1));

    if (Call({Word("tolist"), text}) != TCL_OK)
        Fail("tolist failed: %s", Tcl_GetStringResult(Interp()));
    Tcl_Obj *tokens = hold(Tcl_GetObjResult(Interp()));
    std::vector<std::string> toks = Elements(tokens);
    CheckTokens(Bytes(text), toks);

    std::string form = Bytes(tokens);
    Tcl_Obj *reread = hold(Tcl_NewStringObj(form.data(), (int)form.size()));
    if (Elements(reread) != toks) Fail("the token list does not read back from its string form");
    return 0;
}
