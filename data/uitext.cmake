# The UI text table: data/uitext.tsv is turned into C++ rows at build time
# (${CMAKE_BINARY_DIR}/generated/uitext_data.inc), which src/core/uitext.cpp compiles in.
set(MM_UITEXT_INC ${CMAKE_BINARY_DIR}/generated/uitext_data.inc)
add_custom_command(
  OUTPUT ${MM_UITEXT_INC}
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/uitext_gen.py
          ${CMAKE_CURRENT_LIST_DIR}/uitext.tsv ${MM_UITEXT_INC}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/uitext.tsv ${CMAKE_CURRENT_LIST_DIR}/uitext_gen.py
  COMMENT "Generating the UI text table"
  VERBATIM)
add_custom_target(mm_uitext DEPENDS ${MM_UITEXT_INC})
# The library is defined later (src/); order it after the table once the whole tree is read.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_dependencies mm mm_uitext)
