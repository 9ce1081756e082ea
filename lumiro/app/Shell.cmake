# Lumiro's application shell: the application delegate (library lumiro_shell),
# the program Lumiro as the bundle Products/Lumiro.app with the task
# resources, and inside it, until the scan request handler exists, the
# Tolvane stand-in as Contents/Helpers/Tolvane.app.
set(LUMIRO_STORE_PAGE_URL "macappstore://store.qx.example/app/lumiro" CACHE STRING
    "The store page that Lumiro's Check for Updates opens")

# openURL:withApplicationAtURL: comes with lumiro_tasks (WorkspaceAdditions).
qx_library(lumiro_shell SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/SCApplicationController.cpp"
           DEPENDS appkit desktop lumiro_pages lumiro_tasks foundation)
target_compile_definitions(lumiro_shell PRIVATE LUMIRO_STORE_PAGE_URL="${LUMIRO_STORE_PAGE_URL}")

qx_program(Lumiro SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/program/main.cpp"
           DEPENDS lumiro_shell lumiro_tasks scancapture scanoutput lumiro_pages_logging)
qx_bundle(Lumiro TARGET Lumiro IDENTIFIER com.qx.lumiro BUNDLE_NAME Lumiro
  INFO_PLIST "${CMAKE_CURRENT_SOURCE_DIR}/program/Info.plist.in"
  RESOURCE_TREES "${LUMIRO_TASKS_RESOURCES}")
set(LUMIRO_BUNDLE "${QX_BUNDLE_DIR_Lumiro}")

# The task tests have a Tolvane stand-in of their own; this one is Lumiro's.
qx_program(LumiroTolvaneStandIn SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/standin/TolvaneStandIn.cpp"
           DEPENDS appkit desktop lumiro_pages lumiro_pages_logging)
set_target_properties(LumiroTolvaneStandIn PROPERTIES OUTPUT_NAME Tolvane)
qx_bundle(Tolvane TARGET LumiroTolvaneStandIn BUILD_NAME LumiroTolvane IDENTIFIER com.qx.tolvane BUNDLE_NAME Tolvane
  INFO_PLIST "${CMAKE_CURRENT_SOURCE_DIR}/standin/Info.plist.in"
  DESTINATION "${LUMIRO_BUNDLE}/Contents/Helpers")
add_dependencies(Lumiro LumiroTolvaneStandIn)

file(GLOB lumiro_shell_test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/shell/*.cpp")
qx_tests(lumiro_shell_tests SOURCES ${lumiro_shell_test_sources} DEPENDS lumiro_shell testsupport)
add_dependencies(lumiro_shell_tests Lumiro LumiroTolvaneStandIn qx-open-url)
target_compile_definitions(lumiro_shell_tests PRIVATE
  LUMIRO_BUNDLE="${LUMIRO_BUNDLE}"
  QX_OPEN_URL_TOOL="$<TARGET_FILE:qx-open-url>")
