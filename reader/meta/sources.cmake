# The metadata finders' sources, relative to the repository, by what they
# find: the module builds them all, the native tests and the fuzz targets
# the groups they test.
# The EXIF orientation, over the JPEG segment walker every JPEG finder uses.
set(READER_ORIENTATION_SOURCES
  reader/meta/exif_orientation.cpp reader/meta/jpeg_segments.cpp)
# The embedded profile of any format but JPEG's, and its assembly.
set(READER_PROFILE_FINDER_SOURCES
  reader/meta/embedded_profile.cpp reader/meta/bmp_icc.cpp reader/meta/png_icc.cpp reader/meta/webp_icc.cpp)
# A JPEG's profile, from its APP2 segments.
set(READER_JPEG_PROFILE_SOURCES
  reader/meta/jpeg_icc.cpp reader/meta/jpeg_segments.cpp)
set(READER_META_SOURCES ${READER_ORIENTATION_SOURCES} ${READER_PROFILE_FINDER_SOURCES} ${READER_JPEG_PROFILE_SOURCES})
list(REMOVE_DUPLICATES READER_META_SOURCES)
