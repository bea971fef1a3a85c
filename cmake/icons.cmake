# Every raster icon of the program is drawn at build time from the one logo,
# into icons/ of the build folder.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(HEATHMOOR_LOGO ${PROJECT_SOURCE_DIR}/ui/public/heathmoor.svg)
set(HEATHMOOR_ICON_DIR ${CMAKE_BINARY_DIR}/icons)

# Draws the logo, pixels square, as icons/name.png.
function(heathmoor_draw_icon name pixels)
  add_custom_command(
    OUTPUT ${HEATHMOOR_ICON_DIR}/${name}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${HEATHMOOR_ICON_DIR}
    COMMAND ${RSVG_CONVERT} --width ${pixels} --height ${pixels}
            --output ${HEATHMOOR_ICON_DIR}/${name}.png ${HEATHMOOR_LOGO}
    DEPENDS ${HEATHMOOR_LOGO}
    COMMENT "Drawing icons/${name}.png")
endfunction()
