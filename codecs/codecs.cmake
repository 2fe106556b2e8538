# The codec libraries, built once per build folder from Debian's source
# packages (codecs/build.sh), as link targets for the writer:
#   codec_deflate    libdeflate (PNG's deflate and CRC-32)
#   codec_jpeg       libjpeg-turbo's jpeg_* API
#   codec_turbojpeg  the TurboJPEG API (for the benchmark's library floor)
#   codec_lcms2      Little CMS (the reader's colour management)
set(CODECS_DIR "${CMAKE_BINARY_DIR}/codecs")
set(CODEC_LIBS "${CODECS_DIR}/lib/libdeflate.a" "${CODECS_DIR}/lib/libjpeg.a" "${CODECS_DIR}/lib/libturbojpeg.a")
list(APPEND CODEC_LIBS "${CODECS_DIR}/lib/liblcms2.a")
add_custom_command(OUTPUT ${CODEC_LIBS}
  COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/build.sh" "${CODECS_DIR}"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/build.sh" "${CMAKE_CURRENT_LIST_DIR}/versions"
          "${CMAKE_CURRENT_LIST_DIR}/mingw-x86.cmake"
  COMMENT "Codec libraries from Debian's source packages"
  VERBATIM)
add_custom_target(codec_libraries DEPENDS ${CODEC_LIBS})
# The include folders exist before the first build so the targets can name them.
file(MAKE_DIRECTORY "${CODECS_DIR}/include/deflate" "${CODECS_DIR}/include/jpeg")
file(MAKE_DIRECTORY "${CODECS_DIR}/include/lcms2")

function(codec_target name include lib)
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE "${CODECS_DIR}/include/${include}")
  target_link_libraries(${name} INTERFACE "${CODECS_DIR}/lib/${lib}")
  add_dependencies(${name} codec_libraries)
endfunction()
codec_target(codec_deflate deflate libdeflate.a)
codec_target(codec_jpeg jpeg libjpeg.a)
codec_target(codec_turbojpeg jpeg libturbojpeg.a)
codec_target(codec_lcms2 lcms2 liblcms2.a)
# C++17 has no "register"; lcms2.h leaves it out on request.
target_compile_definitions(codec_lcms2 INTERFACE CMS_NO_REGISTER_KEYWORD=1)
