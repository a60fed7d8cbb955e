# The low-power services of the module library are tested directly.
target_link_libraries(test_${name} PRIVATE zt_common_api wake_host)
