/* Benchmarks whose code prints on standard output (the box's console) report through a
 * descriptor saved before standard output was sent elsewhere. */
#pragma once

#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>

#include <ostream>

namespace bench {

/* Runs the benchmarks named on the command line, their report written to report_fd itself:
 * reopening it by name would start a file of its own at offset 0 and erase, or be overwritten
 * by, what the caller writes to the same file. */
inline int run_reporting_to(int report_fd, int argc, char **argv) {
    __gnu_cxx::stdio_filebuf<char> report_buf(report_fd, std::ios::out);
    std::ostream report(&report_buf);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
