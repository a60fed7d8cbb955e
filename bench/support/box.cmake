# A benchmark on the bench box of the cloud tests (sandbox, mosquitto, simulated world,
# launcher), with the cloud-side probe and the /proc figures.
target_link_libraries(bench_${name} PRIVATE zt_common_api qmi_host)
target_sources(bench_${name} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/cloud/box_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/cloud/bench_peers.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/sandbox.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/namespace.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/programs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/mqtt_probe.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/proc_figures.cpp)
target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/cloud
  ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(bench_${name} PRIVATE iot_cloud_console ${PAHO_MQTT3AS})
add_dependencies(bench_${name} iot-bench-bare-client iot-cloud iot-launcher)
