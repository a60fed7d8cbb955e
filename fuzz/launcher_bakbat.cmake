# The launcher's own reader, built from its source.
target_sources(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/launcher/power_feed.cpp ${CMAKE_SOURCE_DIR}/launcher/launcher_log.cpp)
