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

#endif /* TAGSIFT_INTERRUPT_H */
