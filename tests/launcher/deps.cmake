# A stand-in library for the launcher to load, and the launcher's slot logic for unit tests.
add_library(fake_iotsvr SHARED ${CMAKE_CURRENT_SOURCE_DIR}/launcher/fake/fake_iotsvr.c)
target_link_libraries(fake_iotsvr PRIVATE ${CMAKE_DL_LIBS})
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/launcher/slot.cpp)
add_dependencies(test_${name} fake_iotsvr iot-launcher IotSvr)
target_compile_definitions(test_${name} PRIVATE
  FAKE_IOTSVR="$<TARGET_FILE:fake_iotsvr>" IOT_LAUNCHER="$<TARGET_FILE:iot-launcher>"
  IOT_SVR_LIB="$<TARGET_FILE:IotSvr>")
