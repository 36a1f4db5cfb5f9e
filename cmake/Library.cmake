# extractimg_library(NAME [DEPS ...]): one static library per source folder; every .cpp of
# the folder and its subfolders belongs to it. Headers are included as "pdf/core/x.h".
function(extractimg_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# extractimg_tests(LIBS...): one GoogleTest executable per *_test.cpp of the current folder,
# named after the file, so that one broken test file does not stop the others from building.
function(extractimg_tests)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    add_executable(${stem} ${src})
    target_link_libraries(${stem} PRIVATE ${ARGN} test_support GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${stem} PRIVATE
      EXTRACTIMG_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared"
      EXTRACTIMG_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      EXTRACTIMG_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${stem} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900)
  endforeach()
endfunction()
