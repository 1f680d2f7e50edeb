# The shipped databases built from SQL text with the sqlite3 command-line tool: the factory
# parameter databases ./paraGroup/default/PARAM.db and SN.db, the empty operation log
# RECORDNULL.db and the empty statistics day file ResStatisticsNULL.db of the program folder.
find_program(SQLITE3_EXECUTABLE sqlite3 REQUIRED)
set(_mm_shipped ${CMAKE_BINARY_DIR}/shipped)
set(_mm_param_dbs)
foreach(_pair "param.sql;paraGroup/default/PARAM.db" "sn.sql;paraGroup/default/SN.db" "recordnull.sql;RECORDNULL.db"
              "resstatisticsnull.sql;ResStatisticsNULL.db")
  list(GET _pair 0 _sql)
  list(GET _pair 1 _db)
  set(_src ${CMAKE_CURRENT_SOURCE_DIR}/${_sql})
  set(_out ${_mm_shipped}/${_db})
  get_filename_component(_out_dir ${_out} DIRECTORY)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_out_dir}
    COMMAND ${CMAKE_COMMAND} -E remove -f ${_out}.tmp
    COMMAND ${SQLITE3_EXECUTABLE} -bail ${_out}.tmp ".read ${_src}"
    COMMAND ${CMAKE_COMMAND} -E rename ${_out}.tmp ${_out}
    DEPENDS ${_src}
    COMMENT "Generating ${_db}"
    VERBATIM)
  list(APPEND _mm_param_dbs ${_out})
endforeach()
add_custom_target(mm_param_dbs ALL DEPENDS ${_mm_param_dbs})
