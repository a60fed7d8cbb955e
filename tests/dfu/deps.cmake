# The DFU tests build their packages with libzip.
target_link_libraries(test_${name} PRIVATE PkgConfig::LIBZIP)
add_dependencies(test_${name} iot-sign)
