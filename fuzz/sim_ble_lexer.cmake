# The lexer lives in the simulator's library.
target_link_libraries(fuzz_${name} PRIVATE iotsim)
