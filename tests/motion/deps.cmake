# The notification tests export the launcher's moving-lock functions from the test binary.
set_target_properties(test_${name} PROPERTIES ENABLE_EXPORTS ON)
# The end-to-end alarm tests run the whole box on the cloud tests' bench.
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cloud/box_bench.cpp ${CMAKE_SOURCE_DIR}/tests/cloud/bench_peers.cpp)
target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cloud)
target_link_libraries(test_${name} PRIVATE iot_cloud_console zt_common_api qmi_host)
set(IOT_TEST_LONG BoxAlarms=85) # a minute or more: started first (tests/CMakeLists.txt)
