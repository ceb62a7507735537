# Adds each subfolder of the current folder that has a CMakeLists.txt, in name order, so that
# a new program or benchmark joins the build by being there. A macro, so that the subfolders
# see the caller's variables as if added by hand.
macro(orvane_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endmacro()
