# The pictures of the dialogs and spare widgets, drawn at build time by
# data/images/dialogpictures.cpp: those loaded from ./images/ go to
# ${CMAKE_BINARY_DIR}/shipped/images/, those named by resource path (":/...") are compiled into
# the library mmtoolkitres, which the widgets register with initToolkitResources().
add_executable(mm_dialogpictures ${CMAKE_CURRENT_LIST_DIR}/images/dialogpictures.cpp)
target_link_libraries(mm_dialogpictures PRIVATE Qt5::Gui)
set_target_properties(mm_dialogpictures PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(_mm_shipped_images ${CMAKE_BINARY_DIR}/shipped/images)
set(_mm_toolkit_res ${CMAKE_BINARY_DIR}/generated/toolkitres)
set(_mm_dialog_outputs
  ${_mm_shipped_images}/wait.png ${_mm_shipped_images}/error.png
  ${_mm_shipped_images}/CheckBox1.png ${_mm_shipped_images}/CheckBox2.png
  ${_mm_toolkit_res}/toolkit.qrc)
add_custom_command(
  OUTPUT ${_mm_dialog_outputs}
  COMMAND mm_dialogpictures ${_mm_shipped_images} ${_mm_toolkit_res}
  DEPENDS mm_dialogpictures
  COMMENT "Drawing the pictures of the dialogs"
  VERBATIM)
add_custom_target(mm_dialogpictures_drawn ALL DEPENDS ${_mm_dialog_outputs})

set(_mm_toolkit_qrc_cpp ${_mm_toolkit_res}/qrc_toolkit.cpp)
add_custom_command(
  OUTPUT ${_mm_toolkit_qrc_cpp}
  COMMAND Qt5::rcc --name toolkit --output ${_mm_toolkit_qrc_cpp} ${_mm_toolkit_res}/toolkit.qrc
  DEPENDS ${_mm_toolkit_res}/toolkit.qrc
  COMMENT "Compiling the toolkit's resource pictures"
  VERBATIM)
add_library(mmtoolkitres STATIC ${_mm_toolkit_qrc_cpp})
target_link_libraries(mmtoolkitres PRIVATE Qt5::Core)
set_target_properties(mmtoolkitres PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
# The library is defined later (src/); link the pictures once the whole tree is read.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL target_link_libraries mm PUBLIC mmtoolkitres)
