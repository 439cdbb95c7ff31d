# Sources are listed by hand, so that each library states what it is made of; these checks make
# sure nothing is left out by mistake. A source that no library lists, or a test that no
# zelk_test() line builds, fails the configuration with the line to add.

# zelk_require_listed(<folder> <target>...): every .cpp directly in the folder is a source of
# one of the targets.
function(zelk_require_listed folder)
  file(GLOB _present RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  set(_listed)
  foreach(_t ${ARGN})
    get_target_property(_sources ${_t} SOURCES)
    get_target_property(_dir ${_t} SOURCE_DIR)
    foreach(_s ${_sources})
      if(NOT IS_ABSOLUTE ${_s})
        set(_s ${_dir}/${_s})
      endif()
      file(RELATIVE_PATH _r ${CMAKE_SOURCE_DIR} ${_s})
      list(APPEND _listed ${_r})
    endforeach()
  endforeach()
  foreach(_f ${_present})
    if(NOT _f IN_LIST _listed)
      message(FATAL_ERROR "${_f} is built into no library: list it with its unit group "
                          "(${ARGN}) in the CMakeLists.txt that defines them")
    endif()
  endforeach()
endfunction()
