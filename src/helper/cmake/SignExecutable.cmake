# sw_sign_executable(<target> [IDENTIFIER <identifier>])
#
# Writes a code-identity record into the executable of <target> after every link: the identifier
# (default: the application's bundle identifier "dev.kestrelhollows.Sweepwright") and the team
# SWEEPWRIGHT_TEAM_ID, signed with the build's team key (src/helper/CMakeLists.txt). The helper
# daemon serves only callers whose executable carries such a record. Sign after any strip step.
# May be called before or after src/helper is added: key and team are looked up at generate time.
function(sw_sign_executable target)
  cmake_parse_arguments(arg "" "IDENTIFIER" "" ${ARGN})
  if(NOT arg_IDENTIFIER)
    set(arg_IDENTIFIER "dev.kestrelhollows.Sweepwright")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:sweepwright-codesign> sign
            --private-key $<TARGET_PROPERTY:sw_signing_key,SW_SIGNING_KEY_FILE>
            --identifier ${arg_IDENTIFIER} --team $<TARGET_PROPERTY:sw_signing_key,SW_TEAM_ID>
            $<TARGET_FILE:${target}>
    COMMENT "Signing ${target}"
    VERBATIM)
  add_dependencies(${target} sweepwright-codesign sw_signing_key)
endfunction()
