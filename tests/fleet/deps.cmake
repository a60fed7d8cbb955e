# The fleet's cluster test runs scripts/fleet with three RabbitMQ nodes and twenty boxes: the
# plain CI stage only (the sanitizer and emulated builds cannot carry a broker cluster and a
# fleet in their time).
add_dependencies(test_${name} iot-launcher IotSvr iot-cloud iot-sim)
set(IOT_TEST_PLAIN_ONLY ALL)
