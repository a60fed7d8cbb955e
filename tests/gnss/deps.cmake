# The GNSS tests reach the library's internals (gnss/gnss_internal.h) and the location client.
target_link_libraries(test_${name} PRIVATE qmi_host)
