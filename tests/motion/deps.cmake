# The notification tests export the launcher's moving-lock functions from the test binary.
set_target_properties(test_${name} PROPERTIES ENABLE_EXPORTS ON)
