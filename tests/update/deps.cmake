# The bootloader tests drive the simulated bike through the bench of the link tests.
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/links/bike_bench.cpp)
# The signature tests make their keys and signatures with iot-sign.
add_dependencies(test_update iot-sign)
