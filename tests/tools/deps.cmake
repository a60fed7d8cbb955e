target_link_libraries(test_tools PRIVATE iot_cloud_console)
# The live view test runs iot-cloud against a mosquitto of its own (the cloud tests' peers).
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cloud/bench_peers.cpp)
target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cloud)
add_dependencies(test_${name} iot-cloud)
