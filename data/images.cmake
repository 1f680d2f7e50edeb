# The pictures of ./images/, drawn at build time by data/images/imagegen.cpp into
# ${CMAKE_BINARY_DIR}/shipped/images/.
add_executable(mm_imagegen ${CMAKE_CURRENT_LIST_DIR}/images/imagegen.cpp)
target_link_libraries(mm_imagegen PRIVATE Qt5::Gui)
set_target_properties(mm_imagegen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(MM_IMAGES_DIR ${CMAKE_BINARY_DIR}/shipped/images)
set(MM_IMAGES ${MM_IMAGES_DIR}/background.png ${MM_IMAGES_DIR}/check.png ${MM_IMAGES_DIR}/left.png
  ${MM_IMAGES_DIR}/right.png ${MM_IMAGES_DIR}/edit.png ${MM_IMAGES_DIR}/sliderd.png ${MM_IMAGES_DIR}/slideru.png
  ${MM_IMAGES_DIR}/slidert.png ${MM_IMAGES_DIR}/hide.png ${MM_IMAGES_DIR}/show.png
  ${MM_IMAGES_DIR}/help.png ${MM_IMAGES_DIR}/ShowHide.png ${MM_IMAGES_DIR}/ShowHideChecked.png
  ${MM_IMAGES_DIR}/logo2.png ${MM_IMAGES_DIR}/disk.png ${MM_IMAGES_DIR}/OUT0.png ${MM_IMAGES_DIR}/OUT1.png ${MM_IMAGES_DIR}/OUTALARM.png
  ${MM_IMAGES_DIR}/title.png ${MM_IMAGES_DIR}/line.png
  ${MM_IMAGES_DIR}/modify.png ${MM_IMAGES_DIR}/wifi.png ${MM_IMAGES_DIR}/Rotate.png)
add_custom_command(
  OUTPUT ${MM_IMAGES}
  COMMAND mm_imagegen ${MM_IMAGES_DIR}
  DEPENDS mm_imagegen
  COMMENT "Drawing the pictures of ./images"
  VERBATIM)
add_custom_target(mm_images ALL DEPENDS ${MM_IMAGES})
