target_link_libraries(test_${name} PRIVATE zt_common_api qmi_host)
