target_link_libraries(fuzz_${name} PRIVATE iot_ingest)
