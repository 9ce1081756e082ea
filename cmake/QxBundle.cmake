# Assembles bundles in the shape the suite's code expects of them:
#   <Name>.<ext>/Contents/Info.plist         (from a template)
#   <Name>.<ext>/Contents/MacOS/<executable> (program or shared object)
#   <Name>.<ext>/Contents/Resources/...      (string tables, property lists, ...)
#   <Name>.<ext>/Contents/Helpers/...        (bundles nested with DESTINATION)
# Bundles land under ${QX_PRODUCTS_DIR} unless DESTINATION names another folder.

set(QX_PRODUCTS_DIR "${PROJECT_BINARY_DIR}/Products" CACHE INTERNAL "")

# qx_bundle(NAME
#   TARGET tgt                 executable or shared/module library that becomes MacOS/<exe>
#   EXTENSION app|framework|plugin|qxtask|...   (default app)
#   IDENTIFIER com.qx....      CFBundleIdentifier
#   [BUNDLE_NAME text]         CFBundleName (default NAME)
#   [VERSION x.y]              CFBundleVersion / short version (default 1.0)
#   [INFO_PLIST template]      default cmake/Info.plist.in; @QX_BUNDLE_*@ and any
#                              variable set before the call are substituted
#   [INFO_KEYS file]           further keys of the default template: a file of
#                              <key>/<value> elements placed inside its dictionary
#   [DESTINATION folder]       default ${QX_PRODUCTS_DIR}
#   [RESOURCES files...]       copied flat into Contents/Resources
#   [RESOURCE_DIRS dirs...]    copied with their contents into Contents/Resources/<dir name>
#   [RESOURCE_TREES dirs...]   their contents copied into Contents/Resources
#   [BUILD_NAME name]          names the build target (<BUILD_NAME>_bundle_resources)
#                              where two bundles share a NAME (default NAME))
# Sets QX_BUNDLE_DIR_<BUILD_NAME> (the bundle's folder) in the caller's scope.
function(qx_bundle name)
  cmake_parse_arguments(A "" "TARGET;EXTENSION;IDENTIFIER;BUNDLE_NAME;VERSION;INFO_PLIST;INFO_KEYS;DESTINATION;BUILD_NAME"
                            "RESOURCES;RESOURCE_DIRS;RESOURCE_TREES" ${ARGN})
  if(NOT A_EXTENSION)
    set(A_EXTENSION app)
  endif()
  if(NOT A_DESTINATION)
    set(A_DESTINATION "${QX_PRODUCTS_DIR}")
  endif()
  if(NOT A_BUNDLE_NAME)
    set(A_BUNDLE_NAME "${name}")
  endif()
  if(NOT A_BUILD_NAME)
    set(A_BUILD_NAME "${name}")
  endif()
  if(NOT A_VERSION)
    set(A_VERSION "1.0")
  endif()
  if(NOT A_INFO_PLIST)
    set(A_INFO_PLIST "${PROJECT_SOURCE_DIR}/cmake/Info.plist.in")
  endif()
  set(bundle "${A_DESTINATION}/${name}.${A_EXTENSION}")
  set(contents "${bundle}/Contents")

  set(QX_BUNDLE_IDENTIFIER "${A_IDENTIFIER}")
  set(QX_BUNDLE_NAME "${A_BUNDLE_NAME}")
  set(QX_BUNDLE_VERSION "${A_VERSION}")
  set(QX_BUNDLE_EXTENSION "${A_EXTENSION}")
  set(QX_BUNDLE_INFO_KEYS "")
  if(A_INFO_KEYS)
    get_filename_component(keys "${A_INFO_KEYS}" ABSOLUTE)
    file(READ "${keys}" QX_BUNDLE_INFO_KEYS)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${keys}")
  endif()
  if(A_TARGET)
    get_target_property(type ${A_TARGET} TYPE)
    get_target_property(out ${A_TARGET} OUTPUT_NAME)
    if(NOT out)
      set(out "${A_TARGET}")
    endif()
    if(type STREQUAL "EXECUTABLE")
      set(QX_BUNDLE_EXECUTABLE "${out}")
      set_target_properties(${A_TARGET} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${contents}/MacOS")
    else()
      # A loadable bundle's shared object is named like the bundle, without "lib".
      set(QX_BUNDLE_EXECUTABLE "${out}")
      set_target_properties(${A_TARGET} PROPERTIES PREFIX "" SUFFIX ""
        LIBRARY_OUTPUT_DIRECTORY "${contents}/MacOS")
    endif()
  endif()
  configure_file("${A_INFO_PLIST}" "${contents}/Info.plist" @ONLY)

  set(outputs)
  foreach(file IN LISTS A_RESOURCES)
    get_filename_component(abs "${file}" ABSOLUTE)
    get_filename_component(base "${file}" NAME)
    set(dest "${contents}/Resources/${base}")
    add_custom_command(OUTPUT "${dest}" COMMAND ${CMAKE_COMMAND} -E copy_if_different "${abs}" "${dest}"
                       DEPENDS "${abs}" VERBATIM)
    list(APPEND outputs "${dest}")
  endforeach()
  foreach(dir IN LISTS A_RESOURCE_DIRS A_RESOURCE_TREES)
    get_filename_component(absdir "${dir}" ABSOLUTE)
    get_filename_component(dirname "${dir}" NAME)
    if(dir IN_LIST A_RESOURCE_DIRS)
      set(prefix "${contents}/Resources/${dirname}")
    else()
      set(prefix "${contents}/Resources")
    endif()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${absdir}" "${absdir}/*")
    foreach(rel IN LISTS files)
      set(dest "${prefix}/${rel}")
      add_custom_command(OUTPUT "${dest}" COMMAND ${CMAKE_COMMAND} -E copy_if_different "${absdir}/${rel}" "${dest}"
                         DEPENDS "${absdir}/${rel}" VERBATIM)
      list(APPEND outputs "${dest}")
    endforeach()
  endforeach()
  add_custom_target(${A_BUILD_NAME}_bundle_resources ALL DEPENDS ${outputs})
  if(A_TARGET)
    add_dependencies(${A_TARGET} ${A_BUILD_NAME}_bundle_resources)
  endif()
  set(QX_BUNDLE_DIR_${A_BUILD_NAME} "${bundle}" PARENT_SCOPE)
endfunction()
