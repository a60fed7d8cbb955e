# The cloud tests drive the box with the console's client and decoders.
target_link_libraries(test_${name} PRIVATE iot_cloud_console)
