# The codec libraries, built once per build folder from Debian's source
# packages (codecs/build.sh), as link targets:
#   codec_deflate    libdeflate (the writer's PNG deflate and CRC-32)
#   codec_jpeg       libjpeg-turbo's jpeg_* API (both plug-ins)
#   codec_turbojpeg  the TurboJPEG API (for the benchmark's library floors)
#   codec_spng       libspng over zlib (the reader's PNG)
#   codec_webp       libwebp's decoder and demuxer (the reader's WebP)
#   codec_lcms2      Little CMS (the reader's colour management)
set(CODECS_DIR "${CMAKE_BINARY_DIR}/codecs")
set(CODEC_LIB_NAMES libdeflate.a libjpeg.a libturbojpeg.a libz.a libspng.a libwebpdecoder.a libwebpdemux.a)
list(APPEND CODEC_LIB_NAMES liblcms2.a)
list(APPEND CODEC_LIB_NAMES libwebp.a)
list(APPEND CODEC_LIB_NAMES libgif.a libtiff.a)
# HEIC/HEIF and AVIF: libheif over libde265 (HEVC) and dav1d (AV1).
list(APPEND CODEC_LIB_NAMES libheif.a libde265.a libdav1d.a)
set(CODEC_LIBS)
foreach(lib ${CODEC_LIB_NAMES})
  list(APPEND CODEC_LIBS "${CODECS_DIR}/lib/${lib}")
endforeach()
file(GLOB CODEC_RECIPES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/recipes/*.sh")
file(GLOB_RECURSE CODEC_PATCHES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/patches/*.patch")
add_custom_command(OUTPUT ${CODEC_LIBS}
  COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/build.sh" "${CODECS_DIR}"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/build.sh" "${CMAKE_CURRENT_LIST_DIR}/versions"
          "${CMAKE_CURRENT_LIST_DIR}/mingw-x86.cmake" ${CODEC_RECIPES} ${CODEC_PATCHES}
  COMMENT "Codec libraries from Debian's source packages"
  VERBATIM)
add_custom_target(codec_libraries DEPENDS ${CODEC_LIBS})
# The include folders exist before the first build so the targets can name them.
foreach(include deflate jpeg zlib spng webp lcms2)
  file(MAKE_DIRECTORY "${CODECS_DIR}/include/${include}")
endforeach()

# codec_target(NAME INCLUDE LIB...): the libraries in link order.
function(codec_target name include)
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE "${CODECS_DIR}/include/${include}")
  foreach(lib ${ARGN})
    target_link_libraries(${name} INTERFACE "${CODECS_DIR}/lib/${lib}")
  endforeach()
  add_dependencies(${name} codec_libraries)
endfunction()
codec_target(codec_deflate deflate libdeflate.a)
codec_target(codec_jpeg jpeg libjpeg.a)
codec_target(codec_turbojpeg jpeg libturbojpeg.a)
codec_target(codec_spng spng libspng.a libz.a)
target_compile_definitions(codec_spng INTERFACE SPNG_STATIC)
target_include_directories(codec_spng SYSTEM INTERFACE "${CODECS_DIR}/include/zlib")
codec_target(codec_webp webp libwebpdemux.a libwebpdecoder.a)
codec_target(codec_lcms2 lcms2 liblcms2.a)
# C++17 has no "register"; lcms2.h leaves it out on request.
target_compile_definitions(codec_lcms2 INTERFACE CMS_NO_REGISTER_KEYWORD=1)

# codec_webp_encode: libwebp's encoder (the writer's WebP).
codec_target(codec_webp_encode webp libwebp.a)

# giflib and libtiff:
#   codec_gif        giflib, decoder and encoder (the reader's and the writer's GIF)
#   codec_tiff       libtiff over our zlib, libdeflate and libjpeg-turbo (the reader's TIFF)
foreach(include gif tiff)
  file(MAKE_DIRECTORY "${CODECS_DIR}/include/${include}")
endforeach()
codec_target(codec_gif gif libgif.a)
codec_target(codec_tiff tiff libtiff.a libjpeg.a libdeflate.a libz.a)
# HEIC/HEIF and AVIF:
#   codec_heif       libheif with its libde265 and dav1d decoders built in
foreach(include heif de265 dav1d)
  file(MAKE_DIRECTORY "${CODECS_DIR}/include/${include}")
endforeach()
codec_target(codec_heif heif libheif.a libde265.a libdav1d.a)
target_compile_definitions(codec_heif INTERFACE LIBDE265_STATIC_BUILD)
target_include_directories(codec_heif SYSTEM INTERFACE "${CODECS_DIR}/include/de265")
