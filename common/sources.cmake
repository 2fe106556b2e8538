# What both plug-ins share, relative to the repository: the modules, the
# native tests, the fuzz targets and the benchmarks build these.
set(COMMON_SOURCES
  common/cpu_features.cpp)
