# seismora_library(NAME [GUI] SOURCES... [LIBS ...]) - one static library per folder.
# Libraries without GUI are also linked into seismora-cli.
function(seismora_library name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  if(NOT ARG_GUI)
    set_property(GLOBAL APPEND PROPERTY SEISMORA_CORE_LIBRARIES ${name})
  endif()
endfunction()

# seismora_test(NAME LABEL unit|integration|gui SOURCES... [LIBS ...] [TIMEOUT s] [COST s] [GUI])
# One GoogleTest executable registered with CTest under the given label. The test main
# (tests/support) makes a QCoreApplication, or a QGuiApplication for GUI tests. COST: about how
# many seconds the suite runs, for a suite that waits in real time; ctest starts the costly ones
# first when it runs suites side by side, so that they do not end the run last.
function(seismora_test name)
  cmake_parse_arguments(ARG "GUI" "LABEL;TIMEOUT;COST" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE seismora_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE seismora_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} seismora_test_support GTest::gtest GTest::gmock Qt6::Test)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "SEISMORA_BIN_DIR=${CMAKE_BINARY_DIR}/bin;SEISMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen")
  if(ARG_COST)
    set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
  endif()
endfunction()

# seismora_add_subdirectories([EXCEPT name...]) - adds every subfolder of the current folder
# that has a CMakeLists.txt, in name order (tests, stand-ins, tools and benchmarks are one
# folder each).
function(seismora_add_subdirectories)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${entries})
    get_filename_component(leaf ${dir} NAME)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt AND NOT leaf IN_LIST ARG_EXCEPT)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
