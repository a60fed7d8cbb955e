# The GNSS tests reach the library's internals (gnss/gnss_internal.h) and the location client;
# the drive test boots the whole box with the cloud tests' bench (mosquitto, world, launcher).
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cloud/box_bench.cpp
                                    ${CMAKE_SOURCE_DIR}/tests/cloud/bench_peers.cpp)
target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cloud)
target_link_libraries(test_${name} PRIVATE iot_cloud_console zt_common_api qmi_host)
add_dependencies(test_${name} iot-launcher)
