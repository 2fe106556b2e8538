# The plug-ins' cross toolchain, named the way libjpeg-turbo's build picks
# its 32-bit x86 SIMD code.
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/mingw-i686.cmake")
set(CMAKE_SYSTEM_PROCESSOR x86)
