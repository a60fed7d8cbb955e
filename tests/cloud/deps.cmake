# The cloud tests drive the box with the console's client and decoders, and bring up the
# simulated modem's data call in-process through the module API and the platform stand-ins.
target_link_libraries(test_${name} PRIVATE iot_cloud_console zt_common_api qmi_host)
# Entries of a minute or more start first; the broker-trial cases, each on a box of its own,
# run beside each other (tests/CMakeLists.txt).
set(IOT_TEST_LONG Session=170 BrokerTrialE2E=65 BoxE2E=90)
set(IOT_TEST_SPLIT BrokerTrialE2E)
