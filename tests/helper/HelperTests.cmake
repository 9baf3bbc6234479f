# The helper daemon's tests: one test program (tests/helper/*.cpp) and the small client program
# that stands in for the application. The build signs the client with its team key like the
# application; the tests copy it and sign the copies as they need.
sw_add_test_folder(helper sw_helper_listener)

add_executable(helper_test_client ${CMAKE_CURRENT_LIST_DIR}/client/HelperTestClient.cpp)
target_include_directories(helper_test_client PRIVATE ${PROJECT_SOURCE_DIR}/src)
sw_sign_executable(helper_test_client)

# What the tests preload into the signed client.
add_library(helper_test_preload SHARED ${CMAKE_CURRENT_LIST_DIR}/client/PreloadedLibrary.cpp)

# A PAM module whose answers make a check crash, hang or change the process's identity.
add_library(helper_test_pam MODULE ${CMAKE_CURRENT_LIST_DIR}/pam/FaultyPamModule.cpp)
set_target_properties(helper_test_pam PROPERTIES PREFIX "")
target_link_libraries(helper_test_pam PRIVATE ${SW_PAM_LIBRARY})

add_dependencies(helper_tests helper_test_client helper_test_preload helper_test_pam SweepwrightHelper sweepwright-codesign sw_signing_key)
target_compile_definitions(helper_tests PRIVATE
  SW_HELPER_DAEMON="$<TARGET_FILE:SweepwrightHelper>"
  SW_HELPER_TEST_CLIENT="$<TARGET_FILE:helper_test_client>"
  SW_HELPER_PRELOAD_LIBRARY="$<TARGET_FILE:helper_test_preload>"
  SW_HELPER_TEST_PAM_MODULE="$<TARGET_FILE:helper_test_pam>"
  SW_HELPER_CODESIGN_TOOL="$<TARGET_FILE:sweepwright-codesign>"
  SW_HELPER_SIGNING_KEY="$<TARGET_PROPERTY:sw_signing_key,SW_SIGNING_KEY_FILE>"
  SW_HELPER_TEAM_ID="$<TARGET_PROPERTY:sw_signing_key,SW_TEAM_ID>")
