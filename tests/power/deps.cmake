# The low-power services of the module library are tested directly; the end-to-end cycle runs
# the whole box on the cloud tests' bench.
target_link_libraries(test_${name} PRIVATE zt_common_api wake_host iot_cloud_console qmi_host)
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cloud/box_bench.cpp ${CMAKE_SOURCE_DIR}/tests/cloud/bench_peers.cpp)
target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cloud)
set(IOT_TEST_LONG BackupPower=70) # a minute or more: started first (tests/CMakeLists.txt)
