#pragma once
// Marks a function to be compiled twice, once for the processor's AVX2 instructions and once for
// the baseline, the copy chosen at load time by what the processor has. Only on x86-64 with GCC or
// Clang, and not under the race detector, whose runtime is not up yet when the loader picks the
// copy. Elsewhere the function is compiled once.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define ZELMORA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZELMORA_VECTOR_CLONES
#endif
