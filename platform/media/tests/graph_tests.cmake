# The graph's tests, included by platform/media's CMakeLists.txt (its folder, its label).
hu_add_test(NAME test_platform_media_gst SOURCES
  tests/test_gst_clock.cpp
  LIBS hu_media_gst)
hu_add_test(NAME test_platform_media_graph SOURCES
  tests/test_graph_build.cpp
  tests/test_graph_play.cpp
  LIBS hu_media_graph)
target_include_directories(test_platform_media_graph PRIVATE src)
# The audio output selection filter (media/outputfilter), registered as the unit does.
hu_add_test(NAME test_platform_media_chanselect SOURCES
  tests/test_chanselect_graph.cpp
  LIBS hu_media_graph)
target_compile_definitions(test_platform_media_chanselect PRIVATE
  COMREG_PATH="$<TARGET_FILE:comreg>"
  CHANSELECT_DIR="$<TARGET_FILE_DIR:chanselect>")
target_include_directories(test_platform_media_chanselect PRIVATE src
  $<TARGET_PROPERTY:chanselect_filter,INTERFACE_INCLUDE_DIRECTORIES>)
add_dependencies(test_platform_media_chanselect chanselect comreg)
# The video renderer and captions on the screen, against golden pictures.
hu_add_test(NAME test_platform_media_screen SOURCES
  tests/test_video_screen.cpp
  tests/test_caption_text.cpp
  LIBS hu_media_graph hu_testing_programs)
target_include_directories(test_platform_media_screen PRIVATE src)
hu_add_test(NAME test_platform_media_bridge SOURCES
  tests/test_bridge.cpp
  LIBS hu_media_graph hu_media_testing)
