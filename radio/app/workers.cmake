# The radio's workers: the seek, scan and auto-store threads (CRadioMan) and the RDS
# poller (CRdsProc), as the static library radio_workers, and their tests.
#
# Included from radio/app/CMakeLists.txt; the frequency memory is radio_core's. The library
# leaves Tunerlink's symbols to the final link: the radio program links the shared
# Tunerlink, the tests the static one (they reach its Datacast link table, which the shared
# library hides).
set(RADIO_WORKERS_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(radio_workers STATIC
  ${RADIO_WORKERS_DIR}/CRadioMan.cpp
  ${RADIO_WORKERS_DIR}/CRdsProc.cpp)
target_include_directories(radio_workers PUBLIC ${RADIO_WORKERS_DIR}
  ${PROJECT_SOURCE_DIR}/radio/tunerlink ${PROJECT_SOURCE_DIR}/radio/datacast)
target_link_libraries(radio_workers PUBLIC radio_core hu_base hu_kernel hu_ui
  hu_system)

hu_add_test(NAME test_radio_app_radioman SOURCES ${RADIO_WORKERS_DIR}/tests/test_radioman.cpp
  LIBS radio_workers tunerlink_static hu_tunersim hu_rdsdrv hu_kernel hu_ui
  TIMEOUT 300)
target_compile_definitions(test_radio_app_radioman PRIVATE
  TUNERLINK_DATA_DIR="${TUNERLINK_DATA_DIR}")
add_dependencies(test_radio_app_radioman tunerlink_data)
hu_add_test(NAME test_radio_app_rdsproc SOURCES ${RADIO_WORKERS_DIR}/tests/test_rdsproc.cpp
  LIBS radio_workers tunerlink_static hu_kernel hu_ui)
