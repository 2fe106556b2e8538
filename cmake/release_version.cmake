# The one VERSION file as the plug-ins' version resources read it: four
# numbers and the text, in release_version.h on every target's include path.
foreach(part MAJOR MINOR PATCH TWEAK)
  set(RELEASE_VERSION_${part} "${PROJECT_VERSION_${part}}")
  if(RELEASE_VERSION_${part} STREQUAL "")
    set(RELEASE_VERSION_${part} 0)
  endif()
endforeach()
configure_file("${CMAKE_CURRENT_LIST_DIR}/release_version.h.in"
               "${CMAKE_BINARY_DIR}/generated/release_version.h" @ONLY)
include_directories("${CMAKE_BINARY_DIR}/generated")
# A new VERSION configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/VERSION")
