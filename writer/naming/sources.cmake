# The naming's sources, relative to the repository: the module, the native
# tests, the fuzz targets and the pattern test build these.
set(WRITER_NAMING_SOURCES writer/naming/frame_name.cpp writer/naming/image_format.cpp)
