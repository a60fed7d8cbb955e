target_link_libraries(bench_${name} PRIVATE zt_common_api qmi_host)
