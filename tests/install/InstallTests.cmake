# The install layout: `cmake --install` of this very build into a temporary DESTDIR, the code
# identity of the application built and installed, and how early the programs protect themselves.
if(TARGET sweepwright)
  sw_add_test_folder(install sw_helper_core)
  add_dependencies(install_tests sweepwright SweepwrightElevatedRunner SweepwrightHelper sweepwright-codesign sw_signing_key)
  target_compile_definitions(install_tests PRIVATE
    SW_BUILD_DIR="${CMAKE_BINARY_DIR}"
    SW_CMAKE_COMMAND="${CMAKE_COMMAND}"
    SW_SWEEPWRIGHT_EXECUTABLE="$<TARGET_FILE:sweepwright>"
    SW_TEAM_ID="$<TARGET_PROPERTY:sw_signing_key,SW_TEAM_ID>"
    SW_TEAM_PUBLIC_KEY_FILE="$<TARGET_PROPERTY:sw_signing_key,SW_PUBLIC_KEY_FILE>"
    SW_HELPER_PROGRAM="${SWEEPWRIGHT_HELPER_PROGRAM}"
    SW_INSTALL_MACOS_DIR="${SW_INSTALL_MACOS_DIR}"
    SW_INSTALL_UNIT_DIR="${SW_INSTALL_UNIT_DIR}"
    SW_PAM_DIR="${SWEEPWRIGHT_PAM_DIR}"
    SW_POLKIT_ACTION_DIR="${SWEEPWRIGHT_POLKIT_ACTION_DIR}")
  # What the process-protection test preloads into the application and the runner.
  add_library(install_test_dumpable_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/probe/DumpableProbe.cpp)
  add_dependencies(install_tests install_test_dumpable_probe)
  target_compile_definitions(install_tests PRIVATE
    SW_ELEVATED_RUNNER_EXECUTABLE="$<TARGET_FILE:SweepwrightElevatedRunner>"
    SW_DUMPABLE_PROBE_LIBRARY="$<TARGET_FILE:install_test_dumpable_probe>")
endif()
