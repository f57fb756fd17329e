// The one source of the targets that make the test programs' and the benches'
// precompiled headers (tests/CMakeLists.txt, corvallet_add_bench); the header
// is all they are for.
