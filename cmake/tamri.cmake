# Helpers shared by every target of the project.

set(TAMRI_WARNINGS -Wall -Wextra)

# Our own targets get warnings; third-party headers come in as system includes.
function(tamri_warnings target)
  target_compile_options(${target} PRIVATE ${TAMRI_WARNINGS})
endfunction()

# Precompiled headers: in a clean build most of a file's time goes to the
# same standard, Qt, JSON and GoogleTest headers, parsed once per target
# instead. Only third-party and standard headers are precompiled, never our
# own: our code is compiled and warned about as it is. A compiler cache
# (CMAKE_CXX_COMPILER_LAUNCHER) reuses no object built with them unless set
# up for it, and saves more than they do: off there unless asked for. Off
# under the sanitizers too, where loading a header of 100-180 MB in every
# file cost more system time than the parsing it saved.
if(CMAKE_CXX_COMPILER_LAUNCHER OR TAMRI_SANITIZE OR TAMRI_SANITIZE_THREAD)
  set(tamri_pch_default OFF)
else()
  set(tamri_pch_default ON)
endif()
option(TAMRI_PCH "Precompile the standard and third-party headers most files include" ${tamri_pch_default})

set(TAMRI_PCH_STD <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
  <filesystem> <fstream> <functional> <iterator> <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept>
  <string> <thread> <utility> <vector>)
# What a file that sees the archive's types includes through them.
set(TAMRI_PCH_CORE <QByteArray> <QString> <QStringList> <QColor> <nlohmann/json.hpp>)
# The desktop's windows and their tests.
set(TAMRI_PCH_WIDGETS <QObject> <QTimer> <QUrl> <QFile> <QCoreApplication> <QAbstractItemModel> <QModelIndex>
  <QFont> <QImage> <QApplication> <QWidget> <QDialog> <QMainWindow> <QMessageBox> <QLabel> <QPushButton>
  <QScrollArea> <QStyledItemDelegate> <QTreeView> <QStackedWidget> <QAction> <QVBoxLayout> <typeindex>)

# Precompiles the standard headers and the headers given for TARGET, when
# TAMRI_PCH is on. A header costs about as much as ten files save (its file
# is loaded by every file, 100-180 MB): a target of fewer files goes without.
function(tamri_pch target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources files)
  if(TAMRI_PCH AND files GREATER_EQUAL 15)
    target_precompile_headers(${target} PRIVATE ${TAMRI_PCH_STD} ${ARGN})
  endif()
endfunction()

# A static library made of every .cpp below DIR (recursively), except those under
# the folders named in EXCLUDE. Headers are included as "subsystem/name.h" from source/.
function(tamri_library name dir)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE;PCH" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  foreach(ex ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${dir}/${ex}/")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/source)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    tamri_warnings(${name})
    tamri_pch(${name} ${A_PCH})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/source)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# One GoogleTest executable made of every .cpp in DIR (not recursive); each test
# case becomes its own CTest entry. LOCK names a CTest resource lock every case
# holds (e.g. a fixed TCP port). PCH: headers precompiled beside the
# standard ones and GoogleTest's.
function(tamri_gtest name dir)
  cmake_parse_arguments(A "MODELS" "LOCK" "DEPS;PCH" ${ARGN})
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
  tamri_pch(${name} <gtest/gtest.h> ${A_PCH})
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
