# Small helpers so that every subsystem folder declares its targets the same
# way. Sources are globbed with CONFIGURE_DEPENDS: adding a file needs no
# edit here.

# vt_add_library(<name> DIRS <folders under src/> [DEPS <targets>])
function(vt_add_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS" ${ARGN})
  set(srcs)
  foreach(dir ${A_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    # Nothing written yet: an interface target keeps dependents linkable.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# vt_add_test(<name> [SOURCES <files>] [DIRS <folders under tests/>] [DEPS <targets>] [LABELS <labels>])
# One GoogleTest executable; each test case becomes a CTest test.
function(vt_add_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DIRS;DEPS;LABELS" ${ARGN})
  set(srcs ${A_SOURCES})
  foreach(dir ${A_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${A_DEPS} vt_testsupport GTest::gtest GTest::gmock)
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  set(props LABELS "${A_LABELS}" TIMEOUT 120)
  if(VELTRION_TSAN)
    # Everything runs several times slower under the sanitizer, the web
    # processes included.
    set(props LABELS "${A_LABELS}" TIMEOUT 600)
    # The suppressions for the uninstrumented system libraries go to every
    # test and, through the inherited environment, to the processes it
    # starts. Prepended: options the caller sets (log_path=...) still win.
    list(APPEND props ENVIRONMENT_MODIFICATION
         "TSAN_OPTIONS=string_prepend:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp:")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# vt_add_bench(<name> SOURCES <files> DEPS <targets>)
function(vt_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  # tests/ after bench/: the benches share the tests' header-only stand-ins.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY VT_BENCHES ${name})
endfunction()
