#pragma once

// Per-bin loops marked XQZEV_VECTOR_CLONES are compiled twice, for the baseline instruction set
// and for AVX2, and the loader picks the one the processor runs. Without FMA the wider vectors
// round every operation exactly as the baseline does, so both give the same bits.
// GCC only (Clang wants the attribute on every declaration), and not under ThreadSanitizer,
// which is not ready when the loader picks a clone.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define XQZEV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define XQZEV_VECTOR_CLONES
#endif
