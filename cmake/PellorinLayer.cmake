# SPDX-License-Identifier: GPL-3.0-or-later
# pellorin_layer_library(TARGET DIR VIEW [WITH_HEADERS] [DEPS target...] [OPTIONS flag...])
# One layer of the program: the library TARGET from the sources below DIR (main.cpp left out;
# WITH_HEADERS lists the headers too, for Qt's moc), an interface library when DIR holds only
# headers. It shows the compiler only DIR, through a folder of links in the build tree
# (build/layers/VIEW/<DIR's name>), and passes that on with DEPS, the layers below it. So an
# include that runs against the layers names a folder the compiler cannot see.
function(pellorin_layer_library target dir view)
  cmake_parse_arguments(LAYER "WITH_HEADERS" "" "DEPS;OPTIONS" ${ARGN})
  get_filename_component(name ${dir} NAME)
  set(links ${CMAKE_BINARY_DIR}/layers/${view})
  file(MAKE_DIRECTORY ${links})
  file(CREATE_LINK ${dir} ${links}/${name} SYMBOLIC)
  set(patterns ${dir}/*.cpp)
  if(LAYER_WITH_HEADERS)
    list(APPEND patterns ${dir}/*.h)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${links})
    target_link_libraries(${target} PUBLIC ${LAYER_DEPS})
    target_compile_options(${target} PRIVATE ${LAYER_OPTIONS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${links})
    target_link_libraries(${target} INTERFACE ${LAYER_DEPS})
  endif()
endfunction()
