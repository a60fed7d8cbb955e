# The launcher-notification test defines the launcher's exported functions in the test binary.
set_target_properties(test_${name} PROPERTIES ENABLE_EXPORTS ON)
