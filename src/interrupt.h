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
    int stopped;		/* Set once poll said stop; stays set. */
};

/*
 * Adds work units to the count and tells whether to stop. A null in never
 * stops, so code that runs outside a command (tests, tools) passes NULL.
 */
inline bool
Interrupted(
    Interrupt *in,
    long work)
{
    if (in == nullptr) {
	return false;
    }
    if (in->stopped) {
	return true;
    }
    in->budget -= work;
    if (in->budget > 0) {
	return false;
    }
    in->budget = INTERRUPT_STRIDE;
    if (in->poll != nullptr && in->poll(in->data)) {
	in->stopped = 1;
    }
    return in->stopped != 0;
}

#endif /* TAGSIFT_INTERRUPT_H */
