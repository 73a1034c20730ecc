#pragma once

// The source tree's absolute path, for the tools, tests, benchmarks and fuzzers that read
// files from it. It is compiled into one generated file of the build folder
// (seismora_source_dir), never into a definition on the command line: an absolute path there
// would make every object differ between two clones and defeat the compiler cache.
const char* SeismoraSourceDir();
