# The help pages of ./help/ (simplified Chinese) and ./help-en/ (every other language), drawn at
# build time by data/images/helpgen.cpp from the page texts in data/help/zh and data/help/en into
# ${CMAKE_BINARY_DIR}/shipped/help and shipped/help-en; and conf.txt, the description of the
# appliance the hardware viewer shows, laid beside them.
add_executable(mm_helpgen ${CMAKE_CURRENT_LIST_DIR}/images/helpgen.cpp)
target_link_libraries(mm_helpgen PRIVATE Qt5::Gui)
set_target_properties(mm_helpgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(_mm_help_outputs)
foreach(_lang zh en)
  if(_lang STREQUAL "zh")
    set(_out ${CMAKE_BINARY_DIR}/shipped/help)
  else()
    set(_out ${CMAKE_BINARY_DIR}/shipped/help-en)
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
    COMMAND mm_helpgen ${CMAKE_CURRENT_LIST_DIR}/help/${_lang} ${_out}
    DEPENDS mm_helpgen ${_texts}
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
