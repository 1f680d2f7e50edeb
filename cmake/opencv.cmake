# Debian's per-module OpenCV packages ship no CMake config: find the modules directly.
set(MM_OPENCV_MODULES core imgproc imgcodecs features2d calib3d flann stitching)
find_path(OpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
set(OpenCV_LIBS "")
foreach(m ${MM_OPENCV_MODULES})
  find_library(OpenCV_${m}_LIBRARY opencv_${m} REQUIRED)
  add_library(opencv::${m} SHARED IMPORTED)
  set_target_properties(opencv::${m} PROPERTIES
    IMPORTED_LOCATION ${OpenCV_${m}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${OpenCV_INCLUDE_DIR})
  # The program and its tools read and write no picture through imgcodecs; loading it (and GDAL's
  # hundred libraries behind it) cost every process start about 0.5 s of CPU. Only what reads or
  # writes pictures with it links opencv::imgcodecs.
  if(NOT m STREQUAL "imgcodecs")
    list(APPEND OpenCV_LIBS opencv::${m})
  endif()
endforeach()
