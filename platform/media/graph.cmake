# The graph manager, its GStreamer layer and the SoC's filters.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GST REQUIRED IMPORTED_TARGET
  gstreamer-1.0 gstreamer-app-1.0 gstreamer-audio-1.0 gstreamer-video-1.0 gstreamer-pbutils-1.0)

add_library(hu_media_gst STATIC
  src/gst/gst_common.cpp
  src/gst/platform_clock.cpp
)
target_include_directories(hu_media_gst PUBLIC src)
target_link_libraries(hu_media_gst PUBLIC hu_base PkgConfig::GST)

if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  hu_add_test(NAME test_platform_media_gst SOURCES
    tests/test_gst_clock.cpp
    LIBS hu_media_gst)
endif()
