# iot-ingest and the dashboard on the dashboard tests' bench (broker, PostgreSQL of its own,
# SQLite file), with chromium for the page load.
target_sources(bench_${name} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/dash/ingest_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/dash/pg_server.cpp
  ${CMAKE_SOURCE_DIR}/tests/dash/browser.cpp
  ${CMAKE_SOURCE_DIR}/tests/cloud/bench_peers.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/namespace.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/programs.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/child_process.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/proc_figures.cpp)
target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/dash
  ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(bench_${name} PRIVATE IOT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(bench_${name} PRIVATE iot_ingest iot_dash_web)
add_dependencies(bench_${name} iot-ingest iot-cloud)
