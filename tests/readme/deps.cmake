# The README's examples run against scripts/demo, which runs the programs of this build.
add_dependencies(test_${name} iot-launcher iot-sim IotSvr iot-cloud iot-ingest)
if(CMAKE_CROSSCOMPILING)
  target_compile_definitions(test_${name} PRIVATE IOT_README_CROSS=1)
endif()
# The README's walkthroughs run the demo of a plain native build (about 100 s, mostly waiting).
set(IOT_TEST_PLAIN_ONLY Readme)
