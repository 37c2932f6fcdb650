// The main of the plug-in formats' in-process benchmarks (bench/clap,
// bench/vst3): the plug-in runs on the best vector set the machine has;
// QUORVANEL_VECTOR_SET=sse2 in the environment keeps it to SSE2.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* set = std::getenv("QUORVANEL_VECTOR_SET");
    benchmark::AddCustomContext("vector_set", set && std::string(set) == "sse2" ? "SSE2" : "the best the machine has");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
