# The dashboard tests run iot-ingest and the dashboard against a real broker (the cloud tests'
# peers), a PostgreSQL server they start themselves, SQLite files and Debian's chromium.
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cloud/bench_peers.cpp)
target_link_libraries(test_${name} PRIVATE iot_ingest iot_dash_web)
add_dependencies(test_${name} iot-ingest iot-cloud)
