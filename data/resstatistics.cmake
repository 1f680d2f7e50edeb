# The shipped empty statistics day file ResStatisticsNULL.db, built from SQL text with the
# sqlite3 command-line tool into the program folder's shipped data.
find_program(SQLITE3_EXECUTABLE sqlite3 REQUIRED)
set(_mm_resstat_src ${CMAKE_CURRENT_SOURCE_DIR}/resstatisticsnull.sql)
set(_mm_resstat_out ${CMAKE_BINARY_DIR}/shipped/ResStatisticsNULL.db)
add_custom_command(OUTPUT ${_mm_resstat_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/shipped
  COMMAND ${CMAKE_COMMAND} -E remove -f ${_mm_resstat_out}.tmp
  COMMAND ${SQLITE3_EXECUTABLE} -bail ${_mm_resstat_out}.tmp ".read ${_mm_resstat_src}"
  COMMAND ${CMAKE_COMMAND} -E rename ${_mm_resstat_out}.tmp ${_mm_resstat_out}
  DEPENDS ${_mm_resstat_src}
  COMMENT "Generating ResStatisticsNULL.db"
  VERBATIM)
add_custom_target(mm_resstatistics_db ALL DEPENDS ${_mm_resstat_out})
