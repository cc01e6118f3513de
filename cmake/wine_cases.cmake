# Registers Wine cases: one test per case_* function of a case file, each run
# by tests/wine/run_case.sh in a fresh copy of the template prefix of its
# kind. The tool's cases and each installer kit's call it for their own file.
#
#   setup_processes_wine_cases(FILE cases.sh [ARTIFACTS KEY=PATH...]
#                              [FIXTURES fixture...])
#
# ARTIFACTS hands the cases files the build made (a case reads one with
# "artifact KEY"); FIXTURES names the fixtures of tests that make files the
# cases need in the test run itself, such as installers compiled under
# Wine. Without Wine tests (native builds, tests off) it does nothing, so a
# kit may call it unconditionally.
set(SETUP_PROCESSES_WINE_RUNNER ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/run_case.sh)
cmake_path(NORMAL_PATH SETUP_PROCESSES_WINE_RUNNER)

function(setup_processes_wine_cases)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "FILE" "ARTIFACTS;FIXTURES")
  if(NOT SETUP_PROCESSES_WINE_TESTS)
    return()
  endif()
  if(NOT arg_FILE OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "setup_processes_wine_cases(FILE cases.sh "
      "[ARTIFACTS KEY=PATH...] [FIXTURES fixture...]): ${ARGV}")
  endif()
  cmake_path(ABSOLUTE_PATH arg_FILE)
  set(runner ${SETUP_PROCESSES_WINE_RUNNER})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${runner} ${arg_FILE})
  execute_process(COMMAND bash ${runner} --list ${arg_FILE}
                  OUTPUT_VARIABLE cases COMMAND_ERROR_IS_FATAL ANY)
  string(STRIP "${cases}" cases)
  string(REPLACE "\n" ";" cases "${cases}")

  set(artifact_args)
  foreach(artifact IN LISTS arg_ARTIFACTS)
    list(APPEND artifact_args --artifact ${artifact})
  endforeach()

  # The x64 build's cases may also run the 32-bit build's program and
  # fixtures.
  set(extra)
  if(SETUP_PROCESSES_PE_MACHINE STREQUAL "x86-64")
    set(fixtures32 ${SETUP_PROCESSES_WIN32_BUILD}/tests/wine)
    set(extra
      --tool32 ${SETUP_PROCESSES_WIN32_BUILD}/setup-processes.exe
      --holder32 ${fixtures32}/e2e_holder.exe
      --module32 ${fixtures32}/e2e_module.dll)
  endif()

  foreach(entry IN LISTS cases)
    string(REPLACE " " ";" entry "${entry}")
    list(GET entry 0 case)
    list(GET entry 1 kind)
    list(GET entry 2 build)
    if(build STREQUAL "x64" AND NOT SETUP_PROCESSES_PE_MACHINE STREQUAL "x86-64")
      continue()
    endif()
    add_test(NAME wine_e2e.${case}
      COMMAND ${SETUP_PROCESSES_THROUGH_FILE} bash ${runner} ${arg_FILE} ${case}
        --template ${SETUP_PROCESSES_WINE_PREFIXES}/${kind}
        --work ${CMAKE_BINARY_DIR}/wine-e2e/cases
        --tool $<TARGET_FILE:setup-processes>
        --holder $<TARGET_FILE:e2e_holder>
        --module $<TARGET_FILE:e2e_module>
        --locker $<TARGET_FILE:e2e_report_locker>
        ${extra} ${artifact_args})
    set(fixtures wine_template_${kind} ${arg_FIXTURES})
    set_tests_properties(wine_e2e.${case} PROPERTIES
      FIXTURES_REQUIRED "${fixtures}" TIMEOUT 600 LABELS wine-e2e)
  endforeach()
endfunction()
