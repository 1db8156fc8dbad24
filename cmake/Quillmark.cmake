# Shared helpers for the project's targets.
#
# Each source folder is one library whose sources are the folder's .cpp files,
# picked up by glob so that adding a class needs no build edit. A folder
# without sources yet is an INTERFACE library, so dependants link it already.
#
# A folder may keep sources in subfolders of its own (model/services), named
# with SUBDIRS; they compile into the folder's one library.
#
# The areas of kit (targets named quillmark_kit_<area>) are different: the
# application and every plug-in bundle must share one copy of kit, so each
# area compiles into an OBJECT library <name>_objects, and all of them are
# linked into the one shared library quillmark_kit (kit/CMakeLists.txt).
# The area name itself stays an INTERFACE target that links quillmark_kit,
# so dependants keep naming the area they use.

function(quillmark_library name)
  cmake_parse_arguments(ARG "" "" "LINK;SUBDIRS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB _headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(_sub ${ARG_SUBDIRS})
    file(GLOB _sub_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_sub}/*.cpp)
    file(GLOB _sub_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_sub}/*.h)
    list(APPEND _sources ${_sub_sources})
    list(APPEND _headers ${_sub_headers})
  endforeach()
  if(name MATCHES "^quillmark_kit_")
    _quillmark_kit_area(${name} "${_sources}" "${_headers}" "${ARG_LINK}")
    return()
  endif()
  if(_sources)
    add_library(${name} STATIC ${_sources} ${_headers})
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.h)
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
  endif()
endfunction()

# One area of kit. Links to other areas become links to their object
# libraries (usage requirements only: object files are linked solely into
# quillmark_kit, which links every area's objects directly).
function(_quillmark_kit_area name sources headers links)
  set(_links)
  foreach(_l ${links})
    if(_l MATCHES "^quillmark_kit_")
      list(APPEND _links ${_l}_objects)
    else()
      list(APPEND _links ${_l})
    endif()
  endforeach()
  if(sources)
    add_library(${name}_objects OBJECT ${sources} ${headers})
    target_link_libraries(${name}_objects PUBLIC ${_links})
    target_include_directories(${name}_objects PUBLIC ${CMAKE_SOURCE_DIR})
    target_precompile_headers(${name}_objects PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.h)
  else()
    add_library(${name}_objects INTERFACE)
    target_link_libraries(${name}_objects INTERFACE ${_links})
    target_include_directories(${name}_objects INTERFACE ${CMAKE_SOURCE_DIR})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUILLMARK_KIT_AREAS ${name}_objects)
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE quillmark_kit)
endfunction()

# A plug-in bundle: <prefix>/lib/quillmark/PlugIns/<bundle>.bundle/ holding
# "Info.plist" (from info_plist), the resources listed and lib<bundle>.so, a
# module library built from the sources. The library links the shared kit, so
# the bundle and the application share one kit: in the build tree through the
# absolute build RPATH, when installed through $ORIGIN three folders up.
# COMPONENT names the install component (the default one when not given).
function(quillmark_bundle bundle)
  cmake_parse_arguments(ARG "" "INFO_PLIST;OUTPUT_DIR;COMPONENT" "SOURCES;RESOURCES;LINK" ${ARGN})
  set(_component)
  if(ARG_COMPONENT)
    set(_component COMPONENT ${ARG_COMPONENT})
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${QUILLMARK_PLUGIN_DIR})
  endif()
  set(_dir ${ARG_OUTPUT_DIR}/${bundle}.bundle)
  set(_target quillmark_bundle_${bundle})
  add_library(${_target} MODULE ${ARG_SOURCES})
  target_link_libraries(${_target} PRIVATE quillmark_kit ${ARG_LINK})
  target_include_directories(${_target} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${_target} PROPERTIES
    OUTPUT_NAME ${bundle}
    LIBRARY_OUTPUT_DIRECTORY ${_dir}
    INSTALL_RPATH "$ORIGIN/../../..")
  set(_copies)
  if(ARG_INFO_PLIST)
    add_custom_command(OUTPUT ${_dir}/Info.plist
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ARG_INFO_PLIST} ${_dir}/Info.plist
      DEPENDS ${ARG_INFO_PLIST} VERBATIM)
    list(APPEND _copies ${_dir}/Info.plist)
  endif()
  foreach(_r ${ARG_RESOURCES})
    get_filename_component(_rname ${_r} NAME)
    add_custom_command(OUTPUT ${_dir}/${_rname}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_r} ${_dir}/${_rname}
      DEPENDS ${_r} VERBATIM)
    list(APPEND _copies ${_dir}/${_rname})
  endforeach()
  if(_copies)
    add_custom_target(${_target}_resources ALL DEPENDS ${_copies})
    add_dependencies(${_target} ${_target}_resources)
  endif()
  set_property(GLOBAL APPEND PROPERTY QUILLMARK_BUNDLES ${_target})
  if(ARG_OUTPUT_DIR STREQUAL QUILLMARK_PLUGIN_DIR)
    install(TARGETS ${_target} LIBRARY DESTINATION lib/quillmark/PlugIns/${bundle}.bundle ${_component})
    if(ARG_INFO_PLIST)
      install(FILES ${ARG_INFO_PLIST} DESTINATION lib/quillmark/PlugIns/${bundle}.bundle ${_component})
    endif()
    if(ARG_RESOURCES)
      install(FILES ${ARG_RESOURCES} DESTINATION lib/quillmark/PlugIns/${bundle}.bundle ${_component})
    endif()
  endif()
endfunction()

# One GoogleTest executable per test folder: tests/<folder>/*.cpp.
# LABELLED "<suite pattern>=<label>" gives the CTest label to the cases of the
# suites matching the pattern (a --gtest_filter pattern), so that those cases
# can be chosen or left out with ctest -L / -LE.
function(quillmark_test folder)
  cmake_parse_arguments(ARG "" "" "LINK;LABELLED" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT _sources)
    return()
  endif()
  string(REPLACE "/" "_" _name "test_${folder}")
  add_executable(${_name} ${_sources})
  target_link_libraries(${_name} PRIVATE quillmark_test_support ${ARG_LINK})
  target_precompile_headers(${_name} REUSE_FROM quillmark_test_pch)
  add_dependencies(${_name} quillmark_resources)
  if(QUILLMARK_TSAN)
    # Reports wholly inside Qt (not instrumented) are suppressed by the
    # project's list, which every test program reads at start.
    target_sources(${_name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/tsan/TsanDefaults.cpp)
    target_compile_definitions(${_name} PRIVATE
      QUILLMARK_TSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/tests/tsan.supp")
  endif()
  set(_unlabelled "*")
  foreach(_pair ${ARG_LABELLED})
    string(REPLACE "=" ";" _pair "${_pair}")
    list(GET _pair 0 _pattern)
    list(GET _pair 1 _label)
    string(APPEND _unlabelled ":-${_pattern}")
    gtest_discover_tests(${_name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${_pattern}"
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120 LABELS ${_label})
  endforeach()
  gtest_discover_tests(${_name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_FILTER "${_unlabelled}"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
  # Besides a process per case: the whole program in one process, where
  # whatever a case leaves behind (an observer, a singleton, a thread)
  # meets the cases after it. Labelled "whole". The highest cost starts them
  # first in a parallel run, so the longest tests do not end it late.
  add_test(NAME Whole.${_name} COMMAND ${_name})
  set_tests_properties(Whole.${_name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS whole TIMEOUT 1200 COST 10000)
endfunction()

# Every buildable target of the project below `dir`, directory by directory.
function(quillmark_collect_targets dir out)
  get_property(_here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subdirs})
    quillmark_collect_targets(${_sub} _more)
    list(APPEND _here ${_more})
  endforeach()
  set(${out} ${_here} PARENT_SCOPE)
endfunction()
