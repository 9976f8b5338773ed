# A module is one folder compiled into one static library named tarvex_<folder>.
# The sources are collected from the folder, so a module that has no code yet
# defines no library and modules that depend on it skip it.
function(tarvex_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(tarvex_${name} STATIC ${sources})
  target_include_directories(tarvex_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  foreach(dep IN LISTS M_DEPS)
    # Project modules without code yet have no target; everything else links.
    if(TARGET ${dep} OR NOT dep MATCHES "^tarvex_")
      target_link_libraries(tarvex_${name} PUBLIC ${dep})
    endif()
  endforeach()
endfunction()
