// Clang's thread-safety attributes: which mutex guards what, and which functions need
// it held. Checked with -Wthread-safety (the thread-safety preset); empty elsewhere.
#pragma once

#if defined(__clang__)
// The argument is a whole attribute with its own parentheses: REQUIRES(mu) becomes
// __attribute__((requires_capability(mu))).
#define VERDANTHOS_THREAD_ANNOTATION(x) __attribute__((x))
#else
// Expands to nothing, so the arguments vanish too and need not compile here.
#define VERDANTHOS_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VERDANTHOS_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VERDANTHOS_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VERDANTHOS_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) VERDANTHOS_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) VERDANTHOS_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) VERDANTHOS_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) VERDANTHOS_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) VERDANTHOS_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// With no argument on a method it means the object itself, as in Mutex::Unlock; on a scoped lock
// it means the mutex its constructor took.
#define RELEASE(...) VERDANTHOS_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) VERDANTHOS_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// Informs the analysis only: nothing is tested at run time.
#define ASSERT_CAPABILITY(x) VERDANTHOS_THREAD_ANNOTATION(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS VERDANTHOS_THREAD_ANNOTATION(no_thread_safety_analysis)
