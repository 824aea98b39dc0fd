// Taskmill: a small process-wide thread pool with one entry point.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*TaskmillRoutine)(void* argument);

// Runs routine(argument) once, later, on one of the pool's threads and returns
// at once: 0 when the routine was queued, -1 when it was refused (null routine,
// non-zero flags, or the process is exiting). flags must be 0.
int CallTaskmill(TaskmillRoutine routine, void* argument, int flags);

#ifdef __cplusplus
}

// At most this many routines run at the same time; the rest wait their turn.
inline constexpr int kTaskmillMaxThreads = 8;
#endif
