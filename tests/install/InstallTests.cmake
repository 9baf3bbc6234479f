# The install layout: `cmake --install` of this very build into a temporary DESTDIR, and the code
# identity of the application built and installed.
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
endif()
