target_link_libraries(fuzz_${name} PRIVATE iot_cloud_console iot_store)
