# The factory parameter databases ./paraGroup/default/PARAM.db and SN.db, built from SQL text
# with the sqlite3 command-line tool.
find_program(SQLITE3_EXECUTABLE sqlite3 REQUIRED)
set(_mm_default_group ${CMAKE_BINARY_DIR}/shipped/paraGroup/default)
set(_mm_param_dbs)
foreach(_pair "param.sql;PARAM.db" "sn.sql;SN.db")
  list(GET _pair 0 _sql)
  list(GET _pair 1 _db)
  set(_src ${CMAKE_CURRENT_SOURCE_DIR}/${_sql})
  set(_out ${_mm_default_group}/${_db})
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_mm_default_group}
    COMMAND ${CMAKE_COMMAND} -E remove -f ${_out}.tmp
    COMMAND ${SQLITE3_EXECUTABLE} -bail ${_out}.tmp ".read ${_src}"
    COMMAND ${CMAKE_COMMAND} -E rename ${_out}.tmp ${_out}
    DEPENDS ${_src}
    COMMENT "Generating paraGroup/default/${_db}"
    VERBATIM)
  list(APPEND _mm_param_dbs ${_out})
endforeach()
add_custom_target(mm_param_dbs ALL DEPENDS ${_mm_param_dbs})
