# The bench box of the cloud tests (sandbox, mosquitto, simulated world, launcher) and the
# console's client.
target_sources(bench_${name} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/cloud/box_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/cloud/bench_peers.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/sandbox.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/namespace.cpp)
target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/cloud)
target_link_libraries(bench_${name} PRIVATE iot_cloud_console ${PAHO_MQTT3AS})
