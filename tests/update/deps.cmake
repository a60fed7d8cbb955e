# The bootloader tests drive the simulated bike through the bench of the link tests.
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/links/bike_bench.cpp)
# The signature tests make their keys and signatures with iot-sign.
add_dependencies(test_update iot-sign)
# The signed serial self-update sends a library the box accepts (built for the update job tests).
add_dependencies(test_update crashing_iotsvr)
target_compile_definitions(test_update PRIVATE CRASHING_IOTSVR="$<TARGET_FILE:crashing_iotsvr>")
