/*
 * tolist.cpp --
 *
 *	The tokenizer: cuts an HTML text into tags, words (each with at most
 *	one trailing white-space character) and single white-space characters.
 *	It does not parse HTML: a "<" outside a tag opens one and the next ">"
 *	closes it; quotes, comments and entities mean nothing to it.
 */

#include "tolist.h"

#include <string_view>
#include <unordered_map>
#include <vector>

/*
 * Work units of making one token's value, beside one per byte: a value is
 * made and placed in some tens of nanoseconds, a byte scanned in about one.
 */
enum { TOKEN_WORK = 32 };

/*
 * Counts the tokens of the text, for the list to be checked against Tcl's
 * limit and made at its size before any token is. False when the host
 * says stop.
 */
static bool
CountTokens(
    const unsigned char *p,
    const unsigned char *end,
    Interrupt *interrupt,
    size_t *count)
{
    size_t n = 0;
    LoopWork work(interrupt);

    while (p < end) {
	const unsigned char *next = TokenEnd(p, end);
	if (work.Stop(next - p)) {
	    return false;
	}
	p = next;
	n++;
    }
    *count = n;
    return true;
}

/*
 * The values of one call's one-byte tokens, made once each: a text of
 * white space is all one-byte tokens, and one value per token would take
 * some ninety bytes for each byte of it. A list's elements may be shared.
 */
class ByteTokens {
  public:
    ByteTokens() : objs_() {}
    ~ByteTokens() {
	for (Tcl_Obj *obj : objs_) {
	    if (obj != NULL) {
		Tcl_DecrRefCount(obj);
	    }
	}
    }
    ByteTokens(const ByteTokens &) = delete;
    ByteTokens &operator=(const ByteTokens &) = delete;

    Tcl_Obj *Get(unsigned char c) {
	if (objs_[c] == NULL) {
	    objs_[c] = Tcl_NewStringObj((const char *) &c, 1);
	    Tcl_IncrRefCount(objs_[c]);
	}
	return objs_[c];
    }

  private:
    Tcl_Obj *objs_[256];
};

/*
 * The values of one call's tokens, one per distinct token up to a bound:
 * pages repeat their words and tags (a page of four megabytes has some
 * tens of thousands of distinct tokens among a million), and one value
 * for each repeat costs memory and the time to make it, and to reach
 * it again later. Past the bound a token gets a value of its own, so
 * that a text of distinct tokens needs no more than a bounded table.
 */
class TokenValues {
  public:
    TokenValues() : bytes_(), made_() {}
    ~TokenValues() {
	for (const auto &entry : made_) {
	    Tcl_DecrRefCount(entry.second);
	}
    }
    TokenValues(const TokenValues &) = delete;
    TokenValues &operator=(const TokenValues &) = delete;

    /* The value of the token of n bytes at p; the text outlives this. */
    Tcl_Obj *Get(const unsigned char *p, size_t n) {
	if (n == 1) {
	    return bytes_.Get(*p);
	}
	std::string_view key((const char *) p, n);
	auto found = made_.find(key);
	if (found != made_.end()) {
	    return found->second;
	}
	Tcl_Obj *obj = Tcl_NewStringObj((const char *) p, (int) n);
	if (made_.size() < MAX_DISTINCT) {
	    try {
		made_.emplace(key, obj);
		Tcl_IncrRefCount(obj);
	    } catch (...) {
		/* No room for the entry: the value stays the token's own. */
	    }
	}
	return obj;
    }

  private:
    static constexpr size_t MAX_DISTINCT = (size_t) 1 << 16;
    ByteTokens bytes_;
    std::unordered_map<std::string_view, Tcl_Obj *> made_;
};

/*
 * The tokens made so far, without references of their own until the list
 * takes them; freed on every way out before that (a shared one-byte token
 * stays with its holder).
 */
struct NewTokens {
    std::vector<Tcl_Obj *> objs;
    bool listed = false;
    NewTokens() = default;
    NewTokens(const NewTokens &) = delete;
    NewTokens &operator=(const NewTokens &) = delete;
    ~NewTokens() {
	if (!listed) {
	    for (Tcl_Obj *obj : objs) {
		Tcl_IncrRefCount(obj);
		Tcl_DecrRefCount(obj);
	    }
	}
    }
};

/*
 * Leaves the token list of s as the interpreter result. Every text is
 * accepted: this fails only where Tcl cannot hold the list (more tokens
 * than a list can have), found by counting the tokens before any is made,
 * or where the host says stop (with the message its poll left). The text is
 * taken by its length: a NUL byte (which a value's string form can hold
 * when C code or the identity encoding made it) is an ordinary byte. Each
 * token is a stretch of s made into a value straight from s, and the list
 * is made in one go.
 */
int
ToList(
    TagsiftInfo *info,
    const char *s,		/* Text to cut. */
    int len,			/* Its length in bytes. */
    Interrupt *interrupt)	/* Asked whether to stop; NULL: never. */
{
    const unsigned char *p = (const unsigned char *) s;
    const unsigned char *end = p + len;
    size_t count;

    if (!CountTokens(p, end, interrupt, &count)) {
	return TCL_ERROR;
    }
    if (!ListLengthFits(info->interp, count)) {
	return TCL_ERROR;
    }

    TokenValues shared;
    LoopWork work(interrupt);
    if (info->tclVersion >= 806) {
	/*
	 * The list is made at its size and filled token by token, so that
	 * no step at the end holds up a stop: Tcl 8.6 makes an empty list
	 * with room for count elements when given no elements.
	 */
	ObjRef list(Tcl_NewListObj((int) count, NULL));
	while (p < end) {
	    const unsigned char *next = TokenEnd(p, end);
	    if (work.Stop((next - p) + TOKEN_WORK)) {
		return TCL_ERROR;
	    }
	    Tcl_ListObjAppendElement(NULL, list.obj,
		    shared.Get(p, (size_t) (next - p)));
	    p = next;
	}
	Tcl_SetObjResult(info->interp, list.obj);
	return TCL_OK;
    }
    NewTokens tokens;
    tokens.objs.reserve(count);
    while (p < end) {
	const unsigned char *next = TokenEnd(p, end);
	if (work.Stop((next - p) + TOKEN_WORK)) {
	    return TCL_ERROR;
	}
	/* Within the reserved size: push_back cannot throw. */
	tokens.objs.push_back(shared.Get(p, (size_t) (next - p)));
	p = next;
    }
    Tcl_Obj *list = Tcl_NewListObj((int) tokens.objs.size(),
	    tokens.objs.data());
    tokens.listed = true;
    Tcl_SetObjResult(info->interp, list);
    return TCL_OK;
}
