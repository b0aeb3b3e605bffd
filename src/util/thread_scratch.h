#pragma once
// Per-thread scratch objects (buffers and caches reused by every call on one thread):
//   TELVANE_THREAD_SCRATCH(name, type);
//
// MinGW-w64's emulated thread-local storage frees a thread's storage before it runs the
// destructors of that thread's thread_local objects, so destroying them at thread exit reads
// freed memory and crashes the worker threads. On Windows the object is therefore made once per
// thread on the heap and never destroyed: the few worker threads of a run each keep one buffer
// until the process ends.
#ifdef _WIN32
#define TELVANE_THREAD_SCRATCH(name, ...) thread_local __VA_ARGS__& name = *new __VA_ARGS__
#else
#define TELVANE_THREAD_SCRATCH(name, ...) thread_local __VA_ARGS__ name
#endif
