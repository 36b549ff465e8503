# Layers as libraries that only look down.
#
# Every layer gets its own view of the source tree: a folder in the build tree
# holding links to its own headers only. A target sees the views of the layers
# it links, so a header of a layer above it is simply not there, and an
# include that reaches up fails to compile.
#
#   kettle_layer(NAME
#                HEADERS  paths or globs of the headers it offers, from the top
#                SOURCES  paths or globs of its sources (none: header-only)
#                EXCLUDE  sources the globs should leave out
#                DEPENDS  the layers below it that it uses)
function(kettle_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "HEADERS;SOURCES;EXCLUDE;DEPENDS")
  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${view})
  file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
       LIST_DIRECTORIES false ${LAYER_HEADERS})
  foreach(header IN LISTS headers)
    get_filename_component(folder ${view}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${view}/${header} SYMBOLIC)
  endforeach()
  set(sources)
  if(LAYER_SOURCES)
    file(GLOB sources CONFIGURE_DEPENDS ${LAYER_SOURCES})
    if(LAYER_EXCLUDE)
      list(REMOVE_ITEM sources ${LAYER_EXCLUDE})
    endif()
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${view})
    target_link_libraries(${name} PUBLIC ${LAYER_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${view})
    target_link_libraries(${name} INTERFACE ${LAYER_DEPENDS})
  endif()
endfunction()
