/*
 * interrupt.h --
 *
 *	How a long computation lets its host stop it. Loops that can run
 *	long count their work and every INTERRUPT_STRIDE units ask the host;
 *	once the host says stop they unwind, and the caller reports the stop.
 *	Free of Tcl types, so that the matcher's machinery can use it.
 */

#ifndef TAGSIFT_INTERRUPT_H
#define TAGSIFT_INTERRUPT_H

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

/* Units of work between two questions to the host: well under a
 * millisecond of work, so that a stop takes effect at once. */
enum { INTERRUPT_STRIDE = 1 << 12 };

struct Interrupt {
    int (*poll)(void *data);	/* Nonzero: stop. NULL: never stop. */
    void *data;			/* Handed to poll. */
    long budget;		/* Work left before the next question. */
    bool stopped;		/* Set once poll said stop; stays set. */
};

/*
 * Adds work units to the count and tells whether to stop. A null
 * interrupt never stops, so code that runs outside a command (tests,
 * tools) passes NULL.
 */
inline bool
Interrupted(
    Interrupt *interrupt,
    long work)
{
    if (interrupt == nullptr) {
	return false;
    }
    if (interrupt->stopped) {
	return true;
    }
    interrupt->budget -= work;
    if (interrupt->budget > 0) {
	return false;
    }
    interrupt->budget = INTERRUPT_STRIDE;
    if (interrupt->poll != nullptr && interrupt->poll(interrupt->data)) {
	interrupt->stopped = true;
    }
    return interrupt->stopped;
}

/*
 * f(from, to) over [0, n) in pieces of piece items, piece items counted
 * as one stride of work: a linear pass over many items asks between
 * pieces. False when the host said stop.
 */
template <typename F>
inline bool
InPieces(
    Interrupt *interrupt,
    size_t n,
    size_t piece,
    F f)
{
    for (size_t from = 0; from < n; from += piece) {
	size_t to = n - from < piece ? n : from + piece;
	f(from, to);
	if (Interrupted(interrupt,
		(long) ((to - from) * INTERRUPT_STRIDE / piece))) {
	    return false;
	}
    }
    return true;
}

/*
 * Resizes v to n items, the new ones copies of value, a stride at a time:
 * a large array is filled, and its pages first touched, between questions
 * to the host. False when the host said stop.
 */
template <typename Vector>
inline bool
ResizeInPieces(
    Vector *v,
    size_t n,
    Interrupt *interrupt,
    typename Vector::value_type value = typename Vector::value_type())
{
    if (n <= v->size()) {
	v->resize(n);
	return true;
    }
    v->reserve(n);
    size_t from = v->size();
    return InPieces(interrupt, n - from, INTERRUPT_STRIDE,
	    [&](size_t, size_t to) { v->resize(from + to, value); });
}

/*
 * An allocator whose elements are left as they are made (not zeroed), for
 * arrays that a loop which asks the host fills before they are read: their
 * pages are first touched there, between questions, and only once.
 */
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
	using other = UnsetAllocator<U>;
    };
    template <typename U>
    void construct(U *p) noexcept { ::new ((void *) p) U; }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args) {
	::new ((void *) p) U(std::forward<Args>(args)...);
    }
};
typedef std::vector<int, UnsetAllocator<int>> UnsetInts;

#endif /* TAGSIFT_INTERRUPT_H */
