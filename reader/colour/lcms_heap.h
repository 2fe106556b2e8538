// Little CMS's memory: every block from colour_alloc (colour_memory.h),
// no locks, and a way out when an allocation fails. Little CMS 2.14 does
// not survive a failed allocation everywhere (some paths use the null it
// got), so a failure never returns into it: the work is cut short and
// every block it made is freed here, without another call into the
// library. Needs Little CMS's global context (no context of its own is
// made, so nothing half-made is left in the library's list of contexts).
#pragma once

#include <stddef.h>

#include "common/status.h"

// Hands Little CMS this heap and no locks, once and for good (done by
// lcms_run as well; a program that also uses Little CMS directly calls it
// before its first such use, so that no block of the library's default
// heap reaches this one).
void lcms_prepare();

// Runs work(argument) with Little CMS's allocations counted, bounded and
// listed. What work keeps past its return (a transform) stays allocated and
// is freed later through Little CMS. True when work returned; false when
// it was cut short and its blocks freed, status (when given) saying why:
// REASON_NO_MEMORY (colour_alloc failed) or REASON_TOO_LARGE (a block or
// all of them together went over what a profile may take). Little CMS's
// first error message, if it gave one, is the detail, with
// REASON_LIBRARY when work returned.
bool lcms_run(void (*work)(void* argument), void* argument, Status* status);
