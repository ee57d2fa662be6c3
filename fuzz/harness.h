// What the fuzz targets share: one embedded interpreter that loaded the
// extension and keeps it (and its index) from one input to the next, the
// making of Tcl values from the fuzzer's bytes, and the checks of what the
// tokenizer, the matcher and the comparison promise. A broken promise
// prints what was seen and aborts, which libFuzzer records as a finding.
#pragma once

#include <tcl.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "reference.h"

namespace fuzz {

[[noreturn]] inline void Fail(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fputs("tagsift fuzz: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    abort();
}

inline Tcl_Interp *Interp() {
    static Tcl_Interp *interp = [] {
        Tcl_FindExecutable(nullptr);
        Tcl_Interp *i = Tcl_CreateInterp();
        if (Tagsift_Init(i) != TCL_OK) Fail("Tagsift_Init failed");
        return i;
    }();
    return interp;
}

// Holds references for the length of one input.
struct Held {
    std::vector<Tcl_Obj *> objs;
    Tcl_Obj *operator()(Tcl_Obj *o) {
        Tcl_IncrRefCount(o);
        objs.push_back(o);
        return o;
    }
    ~Held() {
        for (Tcl_Obj *o : objs) Tcl_DecrRefCount(o);
    }
};

inline std::string Bytes(Tcl_Obj *o) {
    int len;
    const char *s = Tcl_GetStringFromObj(o, &len);
    return std::string(s, (size_t)len);
}

// A text as a script would have it: the bytes read as UTF-8, the way a
// channel with -encoding utf-8 reads them (NUL and any byte that is not
// part of a valid sequence become characters of their own).
inline Tcl_Obj *ScriptText(const uint8_t *p, size_t n) {
    static Tcl_Encoding utf8 = (Interp(), Tcl_GetEncoding(nullptr, "utf-8"));
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(utf8, (const char *)p, (int)n, &ds);
    Tcl_Obj *o = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return o;
}

// A text handed over by C code as it came: the bytes unchanged, invalid
// UTF-8 and raw NUL bytes included.
inline Tcl_Obj *RawText(const uint8_t *p, size_t n) {
    Interp();
    return Tcl_NewStringObj((const char *)p, (int)n);
}

// Whether texts made raw may keep NUL bytes: a raw NUL byte in a list
// element's string form is a known fault of the index (elements that
// differ only after it count as equal), so the matcher and comparison
// targets turn NUL into 0x01 unless TAGSIFT_FUZZ_RAW_NUL is set, as it
// can be to check a fix.
inline bool RawNul() {
    static const bool on = getenv("TAGSIFT_FUZZ_RAW_NUL") != nullptr;
    return on;
}

// Runs "tagsift args..." and returns the result code; the result is left
// in the interpreter.
inline int Call(std::initializer_list<Tcl_Obj *> args) {
    std::vector<Tcl_Obj *> objv;
    objv.push_back(Tcl_NewStringObj("tagsift", -1));
    for (Tcl_Obj *a : args) objv.push_back(a);
    for (Tcl_Obj *o : objv) Tcl_IncrRefCount(o);
    int rc = Tcl_EvalObjv(Interp(), (int)objv.size(), objv.data(), 0);
    for (Tcl_Obj *o : objv) Tcl_DecrRefCount(o);
    return rc;
}

inline Tcl_Obj *Word(const char *s) { return Tcl_NewStringObj(s, -1); }

// The record of the interpreter's tagsift command.
inline TagsiftInfo *Record() {
    Tcl_CmdInfo ci;
    if (!Tcl_GetCommandInfo(Interp(), "tagsift", &ci)) Fail("no tagsift command");
    return static_cast<TagsiftInfo *>(ci.objClientData);
}

// What MatchersAgree or ComparesAgree said: a difference (in the
// interpreter result) or running out of memory is a finding.
inline void ExpectAgree(int agree, const char *what) {
    if (agree < 0) Fail("out of memory comparing %s with the reference", what);
    if (agree == 0)
        Fail("fast and reference %s differ: %s", what, Tcl_GetStringResult(Interp()));
}

// Leaves the index describing a list of its own, so that each input
// starts from the same state and a finding replays alone.
inline void ResetIndex() {
    if (Call({Word("getmatchingblocks"), Word("x"), Word("y z")}) != TCL_OK)
        Fail("resetting the index failed");
}

inline std::vector<std::string> Elements(Tcl_Obj *list) {
    int n;
    Tcl_Obj **v;
    if (Tcl_ListObjGetElements(nullptr, list, &n, &v) != TCL_OK)
        Fail("not a list: %s", Tcl_GetString(list));
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) out.push_back(Bytes(v[i]));
    return out;
}

inline std::vector<std::vector<long>> IntRows(Tcl_Obj *list, int width) {
    std::vector<std::vector<long>> rows;
    int n;
    Tcl_Obj **v;
    if (Tcl_ListObjGetElements(nullptr, list, &n, &v) != TCL_OK)
        Fail("not a list of rows");
    for (int r = 0; r < n; r++) {
        int fc;
        Tcl_Obj **fv;
        if (Tcl_ListObjGetElements(nullptr, v[r], &fc, &fv) != TCL_OK || fc != width)
            Fail("row %d is not %d words: %s", r, width, Tcl_GetString(v[r]));
        std::vector<long> row;
        for (int f = (width == 5 ? 1 : 0); f < fc; f++) {
            long x;
            if (Tcl_GetLongFromObj(nullptr, fv[f], &x) != TCL_OK)
                Fail("row %d has a field that is no integer", r);
            row.push_back(x);
        }
        if (width == 5) row.insert(row.begin(), 0);
        rows.push_back(row);
    }
    return rows;
}

inline bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ---------------------------------------------------------------- tokens

// The tokens joined are the text; each token is a tag ("<" up to the first
// ">", only the last one may lack it) or a text token (no "<", white space
// only as its one last byte); a text token without trailing white space is
// followed by a tag or nothing.
inline void CheckTokens(const std::string &text, const std::vector<std::string> &toks) {
    std::string joined;
    for (size_t n = 0; n < toks.size(); n++) {
        const std::string &t = toks[n];
        bool last = n + 1 == toks.size();
        joined += t;
        if (t.empty()) Fail("token %zu is empty", n);
        if (t[0] == '<') {
            size_t close = t.find('>');
            if (close == std::string::npos ? !last : close != t.size() - 1)
                Fail("token %zu is a tag of the wrong shape (%zu bytes)", n, t.size());
        } else {
            if (t.find('<') != std::string::npos) Fail("text token %zu holds '<'", n);
            for (size_t k = 0; k + 1 < t.size(); k++)
                if (IsSpace((unsigned char)t[k]))
                    Fail("text token %zu holds white space before its end", n);
            if (!IsSpace((unsigned char)t.back()) && !last && toks[n + 1][0] != '<')
                Fail("text token %zu is cut inside a word", n);
        }
    }
    if (joined != text)
        Fail("the tokens joined (%zu bytes) are not the text (%zu bytes)",
             joined.size(), text.size());
}

// ---------------------------------------------------------------- matcher

using Rows = std::vector<std::vector<long>>;

inline void CheckBlocks(const std::vector<std::string> &a,
                        const std::vector<std::string> &b, const Rows &blocks) {
    long la = (long)a.size(), lb = (long)b.size();
    if (blocks.empty()) Fail("no blocks at all");
    const auto &end = blocks.back();
    if (end[0] != la || end[1] != lb || end[2] != 0)
        Fail("last block is {%ld %ld %ld}, not {%ld %ld 0}", end[0], end[1], end[2], la, lb);
    long pi = 0, pj = 0;  // end of the previous block
    bool first = true;
    for (size_t n = 0; n + 1 < blocks.size(); n++) {
        long i = blocks[n][0], j = blocks[n][1], k = blocks[n][2];
        if (k <= 0) Fail("block %zu has size %ld", n, k);
        if (i < pi || j < pj) Fail("block %zu is not after the one before it", n);
        if (!first && i == pi && j == pj) Fail("block %zu adjoins the one before it", n);
        if (i + k > la || j + k > lb) Fail("block %zu lies outside the lists", n);
        for (long d = 0; d < k; d++)
            if (a[i + d] != b[j + d]) Fail("block %zu: elements %ld/%ld differ", n, i + d, j + d);
        pi = i + k;
        pj = j + k;
        first = false;
    }
    if (end[0] < pi || end[1] < pj) Fail("closing block before the last block's end");
}

// The opcodes cover both lists in order, equal alternates with the other
// tags, each tag's ranges have its shape, and the equal ranges are exactly
// the blocks.
inline void CheckOpcodes(const std::vector<std::string> &a,
                         const std::vector<std::string> &b, Tcl_Obj *opcodes,
                         const Rows &blocks) {
    Rows rows = IntRows(opcodes, 5);
    std::vector<std::string> tags;
    int n;
    Tcl_Obj **v;
    Tcl_ListObjGetElements(nullptr, opcodes, &n, &v);
    for (int r = 0; r < n; r++) {
        Tcl_Obj *tag;
        Tcl_ListObjIndex(nullptr, v[r], 0, &tag);
        tags.push_back(Bytes(tag));
    }
    long i = 0, j = 0;
    size_t nextBlock = 0;
    for (size_t r = 0; r < rows.size(); r++) {
        long i1 = rows[r][1], i2 = rows[r][2], j1 = rows[r][3], j2 = rows[r][4];
        const std::string &t = tags[r];
        if (i1 != i || j1 != j) Fail("opcode %zu leaves a gap or overlaps", r);
        if (i2 < i1 || j2 < j1 || i2 > (long)a.size() || j2 > (long)b.size())
            Fail("opcode %zu has a bad range", r);
        if (r > 0 && (t == "equal") == (tags[r - 1] == "equal"))
            Fail("opcodes %zu and %zu do not alternate", r - 1, r);
        if (t == "equal") {
            if (i2 - i1 != j2 - j1 || i2 == i1) Fail("equal opcode %zu has bad lengths", r);
            for (long d = 0; d < i2 - i1; d++)
                if (a[i1 + d] != b[j1 + d]) Fail("equal opcode %zu: elements differ", r);
            while (nextBlock + 1 < blocks.size() && blocks[nextBlock][2] == 0) nextBlock++;
            if (nextBlock + 1 >= blocks.size() || blocks[nextBlock][0] != i1 ||
                blocks[nextBlock][1] != j1 || blocks[nextBlock][2] != i2 - i1)
                Fail("equal opcode %zu is not the next matching block", r);
            nextBlock++;
        } else if (t == "replace") {
            if (!(i1 < i2 && j1 < j2)) Fail("replace opcode %zu has an empty side", r);
        } else if (t == "delete") {
            if (!(i1 < i2 && j1 == j2)) Fail("delete opcode %zu has a bad shape", r);
        } else if (t == "insert") {
            if (!(i1 == i2 && j1 < j2)) Fail("insert opcode %zu has a bad shape", r);
        } else {
            Fail("opcode %zu has the unknown tag %s", r, t.c_str());
        }
        i = i2;
        j = j2;
    }
    if (i != (long)a.size() || j != (long)b.size()) Fail("the opcodes stop short");
    if (nextBlock + 1 != blocks.size()) Fail("a matching block has no equal opcode");
}

// ------------------------------------------------------------- comparison

inline bool IsStructural(const std::string &tok) {
    static const std::set<std::string> whole = {
        "<p>", "<ul>", "<li>", "<ol>", "<a>", "</a>", "</ul>", "</ol>",
        "<b>", "</b>", "<em>", "</em>"};
    if (tok.size() < 3 || tok[0] != '<' || tok.back() != '>') return false;
    return whole.count(tok) > 0 || tok.compare(0, 3, "<p ") == 0 ||
           tok.compare(0, 3, "<a ") == 0;
}

inline bool HasMarkers(const std::string &s) {
    for (const char *m : {"<ins>", "</ins>", "<del>", "</del>"})
        if (s.find(m) != std::string::npos) return true;
    return false;
}

// The complete tags ("<" to the next ">") of a piece of text.
inline std::vector<std::string> TagsIn(const std::string &s) {
    std::vector<std::string> tags;
    size_t p = 0;
    while ((p = s.find('<', p)) != std::string::npos) {
        size_t q = s.find('>', p);
        if (q == std::string::npos) break;
        tags.push_back(s.substr(p, q - p + 1));
        p = q + 1;
    }
    return tags;
}

// Wrappers never nest and hold no structural tag; returns the output with
// every <ins> and </ins> taken out and every <del>...</del> span removed.
inline std::string CheckWrappers(const std::string &out) {
    std::string rest;
    size_t p = 0;
    for (;;) {
        size_t d = out.find("<del>", p), i = out.find("<ins>", p);
        size_t open = std::min(d, i);
        size_t stray = std::min(out.find("</del>", p), out.find("</ins>", p));
        if (stray < open) Fail("a closing wrapper at %zu has no opening one", stray);
        if (open == std::string::npos) {
            rest += out.substr(p);
            return rest;
        }
        rest += out.substr(p, open - p);
        bool del = open == d;
        const char *close = del ? "</del>" : "</ins>";
        size_t c = out.find(close, open + 5);
        if (c == std::string::npos) Fail("the wrapper at %zu is never closed", open);
        std::string inner = out.substr(open + 5, c - open - 5);
        if (inner.empty()) Fail("the wrapper at %zu is empty", open);
        if (HasMarkers(inner)) Fail("the wrapper at %zu holds another one", open);
        for (const std::string &t : TagsIn(inner))
            if (IsStructural(t)) Fail("the wrapper at %zu holds the structural tag %s",
                                      open, t.c_str());
        if (!del) rest += inner;
        p = c + strlen(close);
    }
}

// rest must be the second text's tokens in order, with nothing between
// them but structural tags and single white-space characters. A search
// over (position in rest, tokens used), token first, with the states
// already seen skipped: where a token and an extra piece read the same,
// taking the token is never worse, so it rarely has to back up.
inline void CheckResidue(const std::string &rest, const std::vector<std::string> &b) {
    std::vector<std::pair<size_t, size_t>> todo = {{0, 0}};
    std::set<std::pair<size_t, size_t>> seen;
    while (!todo.empty()) {
        auto [p, q] = todo.back();
        todo.pop_back();
        if (p == rest.size() && q == b.size()) return;
        if (!seen.insert({p, q}).second) continue;
        if (p < rest.size() && IsSpace((unsigned char)rest[p])) todo.push_back({p + 1, q});
        if (p < rest.size() && rest[p] == '<') {
            size_t c = rest.find('>', p);
            if (c != std::string::npos && IsStructural(rest.substr(p, c - p + 1)))
                todo.push_back({c + 1, q});
        }
        if (q < b.size() && rest.compare(p, b[q].size(), b[q]) == 0)
            todo.push_back({p + b[q].size(), q + 1});
    }
    Fail("the output without its markup is not the second text "
         "with structural tags and white space added");
}

}  // namespace fuzz
