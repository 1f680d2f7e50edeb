# The help pages of ./help/ (simplified Chinese), ./help-en/ (English), ./help-tw/ (traditional
# Chinese) and ./help-ja/ (Japanese), drawn at build time by data/images/helpgen.cpp from the
# page texts in data/help/<zh|en|tw|ja> into ${CMAKE_BINARY_DIR}/shipped/help*, the names of
# buttons and menu entries taken from the UI text table in each language; and conf.txt, the
# description of the appliance the hardware viewer shows, laid beside them.
add_executable(mm_helpgen ${CMAKE_CURRENT_LIST_DIR}/images/helpgen.cpp)
target_link_libraries(mm_helpgen PRIVATE Qt5::Gui)
set_target_properties(mm_helpgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(_mm_help_outputs)
set(_mm_uitext ${CMAKE_CURRENT_LIST_DIR}/uitext.tsv)
foreach(_lang zh en tw ja)
  if(_lang STREQUAL "zh")
    set(_out ${CMAKE_BINARY_DIR}/shipped/help)
    set(_column 0)
  elseif(_lang STREQUAL "en")
    set(_out ${CMAKE_BINARY_DIR}/shipped/help-en)
    set(_column 1)
  elseif(_lang STREQUAL "tw")
    set(_out ${CMAKE_BINARY_DIR}/shipped/help-tw)
    set(_column 2)
  else()
    set(_out ${CMAKE_BINARY_DIR}/shipped/help-ja)
    set(_column 3)
  endif()
  file(GLOB _texts CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/help/${_lang}/*.txt)
  set(_pngs)
  foreach(_t ${_texts})
    get_filename_component(_n ${_t} NAME_WE)
    list(APPEND _pngs ${_out}/${_n}.png)
  endforeach()
  add_custom_command(
    OUTPUT ${_pngs}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_out}
    COMMAND mm_helpgen ${CMAKE_CURRENT_LIST_DIR}/help/${_lang} ${_out} ${_mm_uitext} ${_column}
    DEPENDS mm_helpgen ${_texts} ${_mm_uitext}
    COMMENT "Drawing the help pages (${_lang})"
    VERBATIM)
  list(APPEND _mm_help_outputs ${_pngs})
endforeach()

set(_mm_conf ${CMAKE_BINARY_DIR}/shipped/conf.txt)
add_custom_command(
  OUTPUT ${_mm_conf}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/conf.txt ${_mm_conf}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/conf.txt
  VERBATIM)
add_custom_target(mm_help ALL DEPENDS ${_mm_help_outputs} ${_mm_conf})
