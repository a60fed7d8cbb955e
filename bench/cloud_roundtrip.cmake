include(${CMAKE_CURRENT_SOURCE_DIR}/support/box.cmake)
