target_compile_definitions(bench_${name} PRIVATE IOT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
