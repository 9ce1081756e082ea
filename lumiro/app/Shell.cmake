# Lumiro's application shell: the application delegate (library lumiro_shell),
# the program Lumiro as the bundle Products/Lumiro.app, and inside it, until
# the scan request handler exists, the Tolvane stand-in as
# Contents/Helpers/Tolvane.app.
set(LUMIRO_STORE_PAGE_URL "macappstore://store.qx.example/app/lumiro" CACHE STRING
    "The store page that Lumiro's Check for Updates opens")

# openURL:withApplicationAtURL: lives with the task code, which both programs
# link; until that library is in the build the shell carries the file itself.
if(TARGET lumiro_tasks)
  set(lumiro_shell_workspace lumiro_tasks)
else()
  qx_library(lumiro_shell_workspace SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/WorkspaceAdditions.cpp"
             DEPENDS lumiro_pages foundation desktop)
  set(lumiro_shell_workspace lumiro_shell_workspace)
endif()

qx_library(lumiro_shell SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/SCApplicationController.cpp"
           DEPENDS appkit desktop lumiro_pages foundation ${lumiro_shell_workspace})
target_compile_definitions(lumiro_shell PRIVATE LUMIRO_STORE_PAGE_URL="${LUMIRO_STORE_PAGE_URL}")

qx_program(Lumiro SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/program/main.cpp" DEPENDS lumiro_shell scancapture scanoutput lumiro_pages_logging)
qx_bundle(Lumiro TARGET Lumiro IDENTIFIER com.qx.lumiro BUNDLE_NAME Lumiro
  INFO_PLIST "${CMAKE_CURRENT_SOURCE_DIR}/program/Info.plist.in"
  RESOURCE_TREES ShellResources)
set(LUMIRO_BUNDLE "${QX_BUNDLE_DIR_Lumiro}")

qx_program(TolvaneStandIn SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/standin/TolvaneStandIn.cpp"
           DEPENDS appkit desktop lumiro_pages lumiro_pages_logging)
set_target_properties(TolvaneStandIn PROPERTIES OUTPUT_NAME Tolvane)
qx_bundle(Tolvane TARGET TolvaneStandIn IDENTIFIER com.qx.tolvane BUNDLE_NAME Tolvane
  INFO_PLIST "${CMAKE_CURRENT_SOURCE_DIR}/standin/Info.plist.in"
  DESTINATION "${LUMIRO_BUNDLE}/Contents/Helpers")
add_dependencies(Lumiro TolvaneStandIn)

file(GLOB lumiro_shell_test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/shell/*.cpp")
qx_tests(lumiro_shell_tests SOURCES ${lumiro_shell_test_sources} DEPENDS lumiro_shell testsupport)
add_dependencies(lumiro_shell_tests Lumiro TolvaneStandIn qx-open-url)
target_compile_definitions(lumiro_shell_tests PRIVATE
  LUMIRO_BUNDLE="${LUMIRO_BUNDLE}"
  QX_OPEN_URL_TOOL="$<TARGET_FILE:qx-open-url>")
