# Helpers shared by every target of the project.

set(TAMRI_WARNINGS -Wall -Wextra)

# Our own targets get warnings; third-party headers come in as system includes.
function(tamri_warnings target)
  target_compile_options(${target} PRIVATE ${TAMRI_WARNINGS})
endfunction()

# A static library made of every .cpp below DIR (recursively), except those under
# the folders named in EXCLUDE. Headers are included as "subsystem/name.h" from source/.
function(tamri_library name dir)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  foreach(ex ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${dir}/${ex}/")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/source)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    tamri_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/source)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# One GoogleTest executable made of every .cpp in DIR (not recursive); each test
# case becomes its own CTest entry. LOCK names a CTest resource lock every case
# holds (e.g. a fixed TCP port).
function(tamri_gtest name dir)
  cmake_parse_arguments(A "MODELS" "LOCK" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(A_MODELS)
    tamri_link_models(${name})
  endif()
  target_compile_definitions(${name} PRIVATE
    TAMRI_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TAMRI_BINARY_DIR="${PROJECT_BINARY_DIR}")
  tamri_warnings(${name})
  include(GoogleTest)
  set(lock)
  if(A_LOCK)
    set(lock RESOURCE_LOCK ${A_LOCK})
  endif()
  # One value per property: a list value (a ";" inside) would be split and
  # shift the properties after it.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${lock})
endfunction()

# Model families register themselves with the model factory from static
# initialisers, so executables take the whole models archive.
function(tamri_link_models target)
  get_target_property(type tamri_models TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    # As a link option: the target also names tamri_models as a plain
    # dependency, and CMake refuses one library with and without a feature.
    target_link_options(${target} PRIVATE "LINKER:--whole-archive" "$<TARGET_FILE:tamri_models>"
      "LINKER:--no-whole-archive")
    add_dependencies(${target} tamri_models)
  endif()
endfunction()
