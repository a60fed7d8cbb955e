# The self-update end-to-end tests run the whole box on the cloud tests' bench (mosquitto, the
# simulated world, the launcher) with nginx serving the new libraries, and drive it with the
# cloud console and the bike peer.
target_sources(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cloud/bench_peers.cpp
                                    ${CMAKE_CURRENT_SOURCE_DIR}/cloud/box_bench.cpp)
target_include_directories(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cloud)
target_link_libraries(test_${name} PRIVATE iot_cloud_console)
add_dependencies(test_${name} crashing_iotsvr iot-launcher IotSvr iot-cloud)
# The strip of the toolchain: a cross build's libraries are stripped by the cross strip.
target_compile_definitions(test_${name} PRIVATE IOT_STRIP="${CMAKE_STRIP}")
target_compile_definitions(test_${name} PRIVATE CRASHING_IOTSVR="$<TARGET_FILE:crashing_iotsvr>"
                                                IOT_CLOUD="$<TARGET_FILE:iot-cloud>")
# Each self-update case boots a box of its own and runs beside the others; the serial transfer
# at the link's wire speed takes minutes and runs in the plain CI stage only.
set(IOT_TEST_SPLIT SelfUpdateE2E)
set(IOT_TEST_PLAIN_ONLY SelfUpdateE2E.SerialUpdateFromTheBike)
set(IOT_TEST_LONG SelfUpdateE2E=50 SelfUpdateE2E.SerialUpdateFromTheBike=320 BikeUnitsE2E=70) # a minute or more: started first (the last match counts)
