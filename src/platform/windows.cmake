# The Windows platform library: Win32, COM and the shell, and the lower-case
# table that a host tool derives from the host's ICU at build time.
target_sources(heathmoor_platform PRIVATE
  platform/wide_text.cc
  platform/unicode_case_windows.cc
)
target_link_libraries(heathmoor_platform PRIVATE ole32 oleaut32 shell32 uuid)

find_program(HEATHMOOR_HOST_CXX NAMES c++ g++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(table_tool ${CMAKE_CURRENT_BINARY_DIR}/make_lower_case_table)
set(table ${CMAKE_CURRENT_BINARY_DIR}/lower_case_table.inc)
add_custom_command(OUTPUT ${table}
  COMMAND ${HEATHMOOR_HOST_CXX} -std=c++20 -O1 -o ${table_tool}
          ${CMAKE_CURRENT_SOURCE_DIR}/platform/tools/make_lower_case_table.cc -licuuc
  COMMAND ${table_tool} ${table}
  DEPENDS platform/tools/make_lower_case_table.cc
  COMMENT "Deriving the lower-case table from the host's ICU")
target_sources(heathmoor_platform PRIVATE ${table})
target_include_directories(heathmoor_platform PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
