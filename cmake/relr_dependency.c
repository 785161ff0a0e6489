// Packed relative relocations (DT_RELR) may only be loaded by a C library that knows them, and
// glibc asks an executable using them to depend on its GLIBC_ABI_DT_RELR version node. Newer
// linkers add that dependency themselves; this reference adds it with the one Debian 12 ships.
extern char GLIBC_ABI_DT_RELR[];
__attribute__((used, retain)) static const void* const zephrin_relr_dependency = GLIBC_ABI_DT_RELR;
