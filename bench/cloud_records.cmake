# The record benchmark runs the MQTT session in-process against mosquitto and the simulated modem.
include(${CMAKE_CURRENT_SOURCE_DIR}/support/box.cmake)
target_sources(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cloud/session_bench.cpp)
