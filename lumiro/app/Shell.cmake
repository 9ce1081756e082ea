# Lumiro's application shell: the application delegate (library lumiro_shell),
# the program Lumiro as the bundle Products/Lumiro.app with the task
# resources, and inside it, until the scan request handler exists, the
# Tolvane stand-in as Contents/Helpers/Tolvane.app.
set(LUMIRO_STORE_PAGE_URL "macappstore://store.qx.example/app/lumiro" CACHE STRING
    "The store page that Lumiro's Check for Updates opens")

# openURL:withApplicationAtURL: comes with lumiro_tasks (WorkspaceAdditions).
# The Preferences window and its General pane are part of the shell.
qx_library(lumiro_shell SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/SCApplicationController.cpp"
           "${CMAKE_CURRENT_SOURCE_DIR}/SCPreferenceWindowController.cpp"
           "${CMAKE_CURRENT_SOURCE_DIR}/SCAppearanceController.cpp"
           # The Scan to Computer pane, its alerts, its test monitor and the edit requests.
           "${CMAKE_CURRENT_SOURCE_DIR}/SCAlertAdditions.cpp"
           "${CMAKE_CURRENT_SOURCE_DIR}/SCPremiumButtonHandlerMonitor.cpp"
           "${CMAKE_CURRENT_SOURCE_DIR}/SCScanWorkflowPreferenceController.cpp"
           "${CMAKE_CURRENT_SOURCE_DIR}/SCScanTasksEditRequestHandlerImpl.cpp"
           DEPENDS appkit desktop lumiro_pages lumiro_pages_editing lumiro_tasks scancapture foundation)
target_compile_definitions(lumiro_shell PRIVATE LUMIRO_STORE_PAGE_URL="${LUMIRO_STORE_PAGE_URL}")

qx_program(Lumiro SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/program/main.cpp"
           DEPENDS lumiro_shell lumiro_window lumiro_tasks lumiro_pages_editing lumiro_controls appkit_gtk scancapture
                   scanoutput lumiro_pages_logging)
qx_bundle(Lumiro TARGET Lumiro IDENTIFIER com.qx.lumiro BUNDLE_NAME Lumiro
  INFO_PLIST "${CMAKE_CURRENT_SOURCE_DIR}/program/Info.plist.in"
  RESOURCE_TREES "${LUMIRO_TASKS_RESOURCES}")
set(LUMIRO_BUNDLE "${QX_BUNDLE_DIR_Lumiro}")

# The task tests have a Tolvane stand-in of their own; this one is Lumiro's.
# Once the scan request handler is built (scanhandler/), the real Tolvane is
# Lumiro.app's helper, and the shell tests run a copy of Lumiro's bundle in
# the test folder whose helper is the stand-in.
if(EXISTS "${PROJECT_SOURCE_DIR}/scanhandler/Tolvane/main.cpp")
  set(LUMIRO_SHELL_TEST_BUNDLE "${CMAKE_CURRENT_BINARY_DIR}/testbundles/Lumiro.app")
  set(QX_BUNDLE_EXECUTABLE Lumiro)  # the program is copied in after each build
  qx_bundle(Lumiro BUILD_NAME LumiroShellTest IDENTIFIER com.qx.lumiro BUNDLE_NAME Lumiro
    INFO_PLIST "${CMAKE_CURRENT_SOURCE_DIR}/program/Info.plist.in"
    DESTINATION "${CMAKE_CURRENT_BINARY_DIR}/testbundles"
    RESOURCE_TREES "${LUMIRO_TASKS_RESOURCES}")
  add_custom_command(TARGET Lumiro POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${LUMIRO_SHELL_TEST_BUNDLE}/Contents/MacOS"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:Lumiro>" "${LUMIRO_SHELL_TEST_BUNDLE}/Contents/MacOS/"
    VERBATIM)
  set(LUMIRO_SHELL_TEST_BUNDLE_RESOURCES LumiroShellTest_bundle_resources)
else()
  set(LUMIRO_SHELL_TEST_BUNDLE "${LUMIRO_BUNDLE}")
  set(LUMIRO_SHELL_TEST_BUNDLE_RESOURCES Lumiro_bundle_resources)
endif()
qx_program(LumiroTolvaneStandIn SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/standin/TolvaneStandIn.cpp"
           DEPENDS appkit desktop lumiro_pages lumiro_pages_logging testsupport)
set_target_properties(LumiroTolvaneStandIn PROPERTIES OUTPUT_NAME Tolvane)
qx_bundle(Tolvane TARGET LumiroTolvaneStandIn BUILD_NAME LumiroTolvane IDENTIFIER com.qx.tolvane BUNDLE_NAME Tolvane
  INFO_PLIST "${CMAKE_CURRENT_SOURCE_DIR}/standin/Info.plist.in"
  DESTINATION "${LUMIRO_SHELL_TEST_BUNDLE}/Contents/Helpers")
add_dependencies(Lumiro LumiroTolvaneStandIn)

file(GLOB lumiro_shell_test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/shell/*.cpp")
# The Preferences tests draw text: fontconfig's own leak is passed over.
qx_tests(lumiro_shell_tests SOURCES ${lumiro_shell_test_sources} "${CMAKE_CURRENT_SOURCE_DIR}/tests/screen/leak_suppressions.cpp"
         DEPENDS lumiro_shell testsupport)
add_dependencies(lumiro_shell_tests Lumiro LumiroTolvaneStandIn qx-open-url)
# The tests run the bundle's copy: its resources are built with the tests.
add_dependencies(lumiro_shell_tests ${LUMIRO_SHELL_TEST_BUNDLE_RESOURCES})
target_compile_definitions(lumiro_shell_tests PRIVATE
  LUMIRO_BUNDLE="${LUMIRO_SHELL_TEST_BUNDLE}"
  QX_LUMIRO_LEAK_SUPPRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/tests/screen/leaks.supp"
  QX_OPEN_URL_TOOL="$<TARGET_FILE:qx-open-url>")

# The Scan to Computer pane and the edit requests, against Lumiro's own bundle
# (Products/Lumiro.app), whose helper is the real Tolvane, with SANE's test
# scanner described as one of the maker's scanners.
file(GLOB lumiro_pane_test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/pane/*.cpp")
qx_tests(lumiro_pane_tests SOURCES ${lumiro_pane_test_sources} "${CMAKE_CURRENT_SOURCE_DIR}/tests/screen/leak_suppressions.cpp"
         DEPENDS lumiro_shell lumiro_tasks scancapture desktop testsupport)
add_dependencies(lumiro_pane_tests Lumiro)
if(TARGET TolvaneProgram OR EXISTS "${PROJECT_SOURCE_DIR}/scanhandler/Tolvane/main.cpp")
  add_dependencies(lumiro_pane_tests TolvaneProgram TolvaneApp_bundle_resources)
endif()
target_compile_definitions(lumiro_pane_tests PRIVATE LUMIRO_PRODUCT_BUNDLE="${LUMIRO_BUNDLE}")
