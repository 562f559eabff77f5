// Hot loops compiled once per vector width, the widest the processor has
// chosen when the program starts. The IEEE operations are the same in every
// version, so the bits are too. clang before 16 cannot clone function
// templates: there each loop is built once, with the same arithmetic.
#pragma once

#if defined(__clang__) && __clang_major__ < 16
#define BELVIK_CLONES
#else
#define BELVIK_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
