# The bootloader tests drive the simulated bike through the bench of the link tests.
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/links/bike_bench.cpp)
