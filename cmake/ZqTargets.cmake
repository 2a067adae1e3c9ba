# zq_library(NAME DIR [EXCLUDE regex...])
# A library target made of every .cpp/.c file below DIR. While a folder has no
# sources yet, the target is an INTERFACE library so the dependency arrows hold.
function(zq_library name dir)
  cmake_parse_arguments(ZL "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  foreach(rx IN LISTS ZL_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${rx}")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set_property(TARGET ${name} PROPERTY ZQ_KIND PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set_property(TARGET ${name} PROPERTY ZQ_KIND INTERFACE)
  endif()
endfunction()

# zq_link(NAME deps...): link publicly whatever the kind of NAME
function(zq_link name)
  get_target_property(kind ${name} ZQ_KIND)
  target_link_libraries(${name} ${kind} ${ARGN})
endfunction()

function(zq_include name)
  get_target_property(kind ${name} ZQ_KIND)
  target_include_directories(${name} ${kind} ${ARGN})
endfunction()
