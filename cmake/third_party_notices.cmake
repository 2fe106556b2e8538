# The release's THIRD-PARTY-NOTICES.txt, made from the unpacked Debian
# sources of the codec libraries each plug-in really links: the linker's
# map of each plug-in names the archives it took members from, and
# codecs/build.sh records which package each archive came from. A library
# linked in later gets its notice without anyone listing it.
set(LINK_MAP_DIR "${CMAKE_BINARY_DIR}/link-maps")
file(MAKE_DIRECTORY "${LINK_MAP_DIR}")
set(THIRD_PARTY_NOTICES "${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
set(notice_maps)
set(notice_map_files)
foreach(plugin Vantrel Kesmond)
  set(map "${LINK_MAP_DIR}/${plugin}.map")
  target_link_options(${plugin} PRIVATE "-Wl,-Map=${map}")
  list(APPEND notice_maps --map "$<TARGET_FILE_NAME:${plugin}>=${map}")
  list(APPEND notice_map_files "${map}")
endforeach()
add_custom_command(OUTPUT "${THIRD_PARTY_NOTICES}"
  COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/scripts/third_party_notices.py"
          --versions "${PROJECT_SOURCE_DIR}/codecs/versions" --codecs "${CODECS_DIR}"
          ${notice_maps} --out "${THIRD_PARTY_NOTICES}"
  DEPENDS Vantrel Kesmond "${PROJECT_SOURCE_DIR}/scripts/third_party_notices.py"
          "${PROJECT_SOURCE_DIR}/codecs/versions"
  COMMENT "THIRD-PARTY-NOTICES.txt from the linked libraries' Debian sources"
  VERBATIM)
add_custom_target(third_party_notices ALL DEPENDS "${THIRD_PARTY_NOTICES}")
