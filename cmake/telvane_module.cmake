# telvane_module(name DEPS ... [EXCLUDE file ...])
# One static library per source folder, its files found by glob so that new files need no edit here.
# A folder without sources (or without the folder itself) gets no target: whoever names
# telvane_<name> among its DEPS links what that module would have linked instead, so the chain
# util -> ... -> gui holds while a layer is still empty.
function(telvane_module name)
  cmake_parse_arguments(M "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  foreach(ex IN LISTS M_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/${name}/${ex})
  endforeach()

  set(deps)
  foreach(dep IN LISTS M_DEPS)
    get_property(through GLOBAL PROPERTY TELVANE_MODULE_THROUGH_${dep} SET)
    if(through)
      get_property(through GLOBAL PROPERTY TELVANE_MODULE_THROUGH_${dep})
      list(APPEND deps ${through})
    else()
      list(APPEND deps ${dep})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES deps)

  if(NOT sources)
    set_property(GLOBAL PROPERTY TELVANE_MODULE_THROUGH_telvane_${name} "${deps}")
    return()
  endif()
  add_library(telvane_${name} STATIC ${sources})
  target_include_directories(telvane_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(telvane_${name} PUBLIC ${deps} Threads::Threads)
  target_compile_definitions(telvane_${name} PUBLIC
    $<$<BOOL:${TELVANE_INSTALLED_LAYOUT}>:TELVANE_INSTALLED_LAYOUT=1>)
endfunction()

# What telvane_<name> stands for in a link line: the module's library, or, for an empty
# module, what it would have linked.
function(telvane_module_link out name)
  get_property(through GLOBAL PROPERTY TELVANE_MODULE_THROUGH_telvane_${name} SET)
  if(through)
    get_property(through GLOBAL PROPERTY TELVANE_MODULE_THROUGH_telvane_${name})
    set(${out} ${through} PARENT_SCOPE)
  else()
    set(${out} telvane_${name} PARENT_SCOPE)
  endif()
endfunction()
