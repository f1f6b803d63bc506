# Sample tables, AVI chunk index and sample aspect ratio readers. Included from this
# folder's CMakeLists.txt, which compiles MEDIAINFO_TABLE_SOURCES into hu_mediainfo; the
# readers see them through Seams.h once MEDIAINFO_HAVE_TABLES is defined on hu_mediainfo.
set(MEDIAINFO_TABLES_DIR ${CMAKE_CURRENT_LIST_DIR})
set(MEDIAINFO_TABLE_CORE_SOURCES
  ${MEDIAINFO_TABLES_DIR}/Mp4SampleTables.cpp
  ${MEDIAINFO_TABLES_DIR}/AviIndex.cpp
  ${MEDIAINFO_TABLES_DIR}/SampleAspectRatio.cpp
)
list(APPEND MEDIAINFO_TABLE_SOURCES
  ${MEDIAINFO_TABLE_CORE_SOURCES}
  ${MEDIAINFO_TABLES_DIR}/TableSeams.cpp
)
set(MEDIAINFO_HAVE_TABLES ON)

# The tests are registered once the whole folder has been read, so they link hu_mediainfo
# whether it is created before or after this file is included; without it they build the
# sources themselves.
function(mediainfo_tables_tests)
  if(TARGET hu_mediainfo)
    target_compile_definitions(hu_mediainfo PUBLIC MEDIAINFO_HAVE_TABLES)
  endif()
  if(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
    return()
  endif()
  if(TARGET hu_mediainfo)
    set(libs hu_mediainfo hu_base)
    set(srcs)
  else()
    set(libs hu_base)
    set(srcs ${MEDIAINFO_TABLE_CORE_SOURCES})
  endif()
  hu_add_test(NAME test_mediainfo_tables
    SOURCES
      ${MEDIAINFO_TABLES_DIR}/tests/test_mp4_tables.cpp
      ${MEDIAINFO_TABLES_DIR}/tests/test_avi_index.cpp
      ${MEDIAINFO_TABLES_DIR}/tests/test_sar.cpp
      ${MEDIAINFO_TABLES_DIR}/tests/encoded_fixtures.cpp
      ${srcs}
    LIBS ${libs})
  target_include_directories(test_mediainfo_tables PRIVATE ${MEDIAINFO_TABLES_DIR}
                                                           ${MEDIAINFO_TABLES_DIR}/tests)
  # Media files made by ffmpeg at test time are kept here between runs.
  target_compile_definitions(test_mediainfo_tables PRIVATE
    MEDIAINFO_FIXTURE_DIR="${CMAKE_CURRENT_BINARY_DIR}/table-fixtures")
endfunction()

cmake_language(DEFER CALL mediainfo_tables_tests)
