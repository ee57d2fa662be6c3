/*
 * host.cpp --
 *
 *	The per-interpreter record, the poll that asks the interpreter
 *	whether a call is to stop, and the checks of Tcl's limits on values.
 */

#include "host.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

TagsiftInfo *
NewTagsiftInfo(
    Tcl_Interp *interp)
{
    TagsiftInfo *info = (TagsiftInfo *) Tcl_Alloc(sizeof(TagsiftInfo));

    info->interp = interp;
    info->index = NewElementIndex();
    info->tclVersion = 0;
    info->scratch = NULL;
    return info;
}

/* Made empty, without allocating beside the block: it cannot throw. */
ElementIndex *
NewElementIndex(void)
{
    return new (Tcl_Alloc(sizeof(ElementIndex))) ElementIndex();
}

void
FreeElementIndex(
    ElementIndex *index)
{
    if (index != NULL) {
	index->~ElementIndex();
	Tcl_Free((char *) index);
    }
}

/*
 * Releases the record with its index. Called when the command goes away,
 * whether the interpreter is deleted or the command is renamed away or
 * created again by a second load.
 */
void
FreeTagsiftInfo(
    TagsiftInfo *info)
{
    FreeElementIndex(info->index);
    delete info->scratch;
    Tcl_Free((char *) info);
}

/*
 * 100 * major + minor of a version string such as "8.6.13" or "8.5b1"; 0
 * where it does not start with two numbers.
 */
int
TclVersionNumber(
    const char *version)
{
    int major = 0, minor = 0;
    const char *p = version;

    if (p == NULL || *p < '0' || *p > '9') {
	return 0;
    }
    while (*p >= '0' && *p <= '9' && major < 1000) {
	major = major * 10 + (*p++ - '0');
    }
    if (*p++ != '.' || *p < '0' || *p > '9') {
	return 0;
    }
    while (*p >= '0' && *p <= '9' && minor < 100) {
	minor = minor * 10 + (*p++ - '0');
    }
    return major * 100 + minor;
}

/*
 * Asks the interpreter what its own byte-code engine asks between
 * instructions, in the same order: runs the asynchronous handlers that are
 * due (a cancel from "interp cancel" or another thread arrives as one),
 * then looks for a cancel, then checks the resource limits (at the
 * granularity the host set). Each check leaves Tcl's own message and error
 * code when it says stop. The cancel exists from Tcl 8.6 on and the limits
 * from 8.5 on; older interpreters have neither, and their stub tables lack
 * the entries, so only the version read at load lets them be called.
 */
static int
PollInterp(
    void *data)
{
    TagsiftInfo *info = (TagsiftInfo *) data;
    Tcl_Interp *interp = info->interp;

    if (Tcl_InterpDeleted(interp)) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(
		"attempt to call eval in deleted interpreter", -1));
	Tcl_SetErrorCode(interp, "TCL", "IDELETE", (char *) NULL);
	return 1;
    }
    if (Tcl_AsyncReady() && Tcl_AsyncInvoke(interp, TCL_OK) == TCL_ERROR) {
	return 1;
    }
    if (info->tclVersion >= 806
	    && Tcl_Canceled(interp, TCL_LEAVE_ERR_MSG) == TCL_ERROR) {
	return 1;
    }
    if (info->tclVersion >= 805 && Tcl_LimitReady(interp)
	    && Tcl_LimitCheck(interp) != TCL_OK) {
	return 1;
    }
    return 0;
}

void
InitInterrupt(
    TagsiftInfo *info,
    Interrupt *interrupt)
{
    interrupt->poll = PollInterp;
    interrupt->data = info;
    interrupt->budget = INTERRUPT_STRIDE;
    interrupt->stopped = false;
}

/*
 * The most elements of a Tcl list, derived as Tcl 8.6 derives it: the
 * list's record (four ints and its first element slot) with its element
 * slots must stay within UINT_MAX bytes.
 */
int
TclListMax(void)
{
    struct ListRecord {
	int refCount, maxElemCount, elemCount, canonicalFlag;
	Tcl_Obj *elements;
    };
    return 1 + (int) (((size_t) UINT_MAX - sizeof(ListRecord))
	    / sizeof(Tcl_Obj *));
}

int
ListLengthFits(
    Tcl_Interp *interp,
    size_t length)
{
    if (length <= (size_t) TclListMax()) {
	return 1;
    }
    if (interp != NULL) {
	char message[80];
	snprintf(message, sizeof(message),
		"max length of a Tcl list (%d elements) exceeded", TclListMax());
	Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
	Tcl_SetErrorCode(interp, "TCL", "MEMORY", (char *) NULL);
    }
    return 0;
}

int
StringLengthFits(
    Tcl_Interp *interp,
    size_t length)
{
    if (length <= (size_t) TCL_VALUE_MAX) {
	return 1;
    }
    if (interp != NULL) {
	char message[80];
	snprintf(message, sizeof(message),
		"max size for a Tcl value (%d bytes) exceeded", TCL_VALUE_MAX);
	Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
	Tcl_SetErrorCode(interp, "TCL", "MEMORY", (char *) NULL);
    }
    return 0;
}

/*
 * Bounds the bytes of string forms. As a list element a string of n bytes
 * takes at most 2n + 2 bytes (each byte escaped, or a pair of braces);
 * scanned, at most n + 2 plus one for each ASCII byte other than a letter
 * or digit, as only those are ever escaped, each by one backslash.
 */
struct FormSizer {
    const Tcl_ObjType *listType = Tcl_GetObjType("list");
    const Tcl_ObjType *dictType = Tcl_GetObjType("dict");
    const Tcl_ObjType *bytesType = Tcl_GetObjType("bytearray");
    bool scan;			/* Scan the elements' bytes; else assume
				 * every byte is escaped. */
    int depth = 0;

    /* Sizes are capped just past the limit, so sums cannot overflow. */
    static size_t Cap(size_t n) {
	return n > (size_t) TCL_VALUE_MAX ? (size_t) TCL_VALUE_MAX + 1 : n;
    }

    static size_t Quoted(const char *s, size_t n) {
	size_t size = n + 2;
	for (size_t k = 0; k < n; k++) {
	    unsigned char c = (unsigned char) s[k];
	    size += c < 0x80 && !(c >= '0' && c <= '9')
		    && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
	}
	return size;
    }

    size_t Element(Tcl_Obj *elem) {
	if (elem->bytes == NULL) {
	    return 2 * Form(elem) + 2;
	}
	if (!scan) {
	    return 2 * (size_t) elem->length + 2;
	}
	return Quoted(elem->bytes, (size_t) elem->length);
    }

    /* Bytes of obj's string form, built or not. */
    size_t Form(Tcl_Obj *obj) {
	if (obj->bytes != NULL) {
	    return (size_t) obj->length;
	}
	if (obj->typePtr == NULL) {
	    return 0;
	}
	/* Nested values without string forms: give up well before the
	 * stack would run out. Tcl would recurse as deep to build them. */
	if (++depth > 1000) {
	    depth--;
	    return (size_t) TCL_VALUE_MAX + 1;
	}
	size_t size = 0;
	if (obj->typePtr == listType) {
	    int objc;
	    Tcl_Obj **objv;
	    if (Tcl_ListObjGetElements(NULL, obj, &objc, &objv) == TCL_OK) {
		size = objc > 0 ? (size_t) objc - 1 : 0;
		for (int k = 0; k < objc && size <= (size_t) TCL_VALUE_MAX;
			k++) {
		    size = Cap(size + Element(objv[k]));
		}
	    }
	} else if (dictType != NULL && obj->typePtr == dictType) {
	    Tcl_DictSearch search;
	    Tcl_Obj *key, *value;
	    int done;
	    if (Tcl_DictObjFirst(NULL, obj, &search, &key, &value, &done)
		    == TCL_OK) {
		for (; !done && size <= (size_t) TCL_VALUE_MAX;
			Tcl_DictObjNext(&search, &key, &value, &done)) {
		    size = Cap(size + Element(key) + Element(value) + 2);
		}
		Tcl_DictObjDone(&search);
	    }
	} else if (bytesType != NULL && obj->typePtr == bytesType) {
	    /* Bytes from 0x80 and NUL take two bytes of UTF-8. */
	    int n;
	    const unsigned char *bytes = Tcl_GetByteArrayFromObj(obj, &n);
	    size = 2 * (size_t) n;
	    if (scan) {
		size = (size_t) n;
		for (int k = 0; k < n; k++) {
		    size += bytes[k] == 0 || bytes[k] >= 0x80;
		}
	    }
	}
	/* Other types (numbers, booleans, indices...) have short forms;
	 * those of other extensions cannot be known without making them. */
	depth--;
	return Cap(size);
    }
};

/*
 * Whether obj has a string form or one that Tcl can hold, told without
 * making it. A bound from the lengths alone comes first; only a value that
 * might not fit has its elements' bytes scanned. Both are bounds: a value
 * whose form would come within a few bytes per special character of the
 * limit, or a nest of lists without string forms (each level counts at
 * twice its size), can be refused although Tcl could hold its form.
 */
int
StringFormFits(
    Tcl_Obj *obj)
{
    if (obj->bytes != NULL) {
	return 1;
    }
    FormSizer bound;
    bound.scan = false;
    if (bound.Form(obj) <= (size_t) TCL_VALUE_MAX) {
	return 1;
    }
    FormSizer scanned;
    scanned.scan = true;
    return scanned.Form(obj) <= (size_t) TCL_VALUE_MAX;
}

/* StringFormFits for a command argument: Tcl's message when it does not. */
int
ArgumentStringFits(
    Tcl_Interp *interp,
    Tcl_Obj *obj)
{
    return StringFormFits(obj)
	    || StringLengthFits(interp, (size_t) TCL_VALUE_MAX + 1);
}
