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

# icons/icon.ico, the program file's icon: the logo drawn at six sizes, each
# kept as a 32-bit PNG inside the icon file. The Debian Python, for which
# python3-pefile is installed, also reads the built program file back.
find_program(HEATHMOOR_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(HEATHMOOR_ICON_FILE ${HEATHMOOR_ICON_DIR}/icon.ico)
set(icon_images)
foreach(pixels IN ITEMS 16 24 32 48 64 256)
  heathmoor_draw_icon(${pixels}x${pixels} ${pixels})
  list(APPEND icon_images ${HEATHMOOR_ICON_DIR}/${pixels}x${pixels}.png)
endforeach()
add_custom_command(OUTPUT ${HEATHMOOR_ICON_FILE}
  COMMAND ${HEATHMOOR_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/platform/tools/pack_icon.py
          ${HEATHMOOR_ICON_FILE} ${icon_images}
  DEPENDS platform/tools/pack_icon.py ${icon_images}
  COMMENT "Packing icons/icon.ico")

# The program file's resources, compiled by the toolchain's windres into an
# object for the program that stands for the program file to link.
set(resources ${CMAKE_CURRENT_SOURCE_DIR}/platform/program_file_windows.rc)
set(HEATHMOOR_PROGRAM_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/program_file_windows.res.o)
add_custom_command(OUTPUT ${HEATHMOOR_PROGRAM_RESOURCES}
  COMMAND ${CMAKE_RC_COMPILER} -O coff -I ${CMAKE_CURRENT_SOURCE_DIR} -I ${CMAKE_CURRENT_BINARY_DIR}
          -I ${HEATHMOOR_ICON_DIR} -i ${resources} -o ${HEATHMOOR_PROGRAM_RESOURCES}
  DEPENDS ${resources} platform/program_file_windows.manifest ${HEATHMOOR_ICON_FILE}
          ${CMAKE_CURRENT_BINARY_DIR}/base/package_names.h
  COMMENT "Compiling the program file's resources")
