# The simulated sensor's files stand in for the sysfs attributes.
target_sources(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/sim/sensor/sensor_files.cpp)
