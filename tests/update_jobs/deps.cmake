# The update job tests serve files with nginx (the cloud tests' peers), install a library that
# crashes at start, check ELF files the build made, and sign images with iot-sign.
add_library(crashing_iotsvr SHARED ${CMAKE_CURRENT_SOURCE_DIR}/update_jobs/fixtures/crashing_iotsvr.c)
target_sources(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cloud/bench_peers.cpp)
target_include_directories(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cloud)
target_link_libraries(test_${name} PRIVATE zt_common_api qmi_host)
add_dependencies(test_${name} crashing_iotsvr iot-launcher IotSvr iot-sim iot-sign)
target_compile_definitions(test_${name} PRIVATE
  CRASHING_IOTSVR="$<TARGET_FILE:crashing_iotsvr>" IOT_SVR_LIB="$<TARGET_FILE:IotSvr>"
  IOT_OS_LIB="$<TARGET_FILE:iot_os>" IOT_LAUNCHER="$<TARGET_FILE:iot-launcher>")
