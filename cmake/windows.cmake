# The Windows build (cmake/mingw-w64.cmake): static executables run under
# Wine, and the libraries that Debian offers only for the host.

if(HEATHMOOR_SHELL)
  message(FATAL_ERROR "The window is not built for Windows: configure with -DHEATHMOOR_SHELL=OFF")
endif()
if(NOT HEATHMOOR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "The Windows build has no sanitizers")
endif()

# Wine ends a program at once, printing nothing, when a DLL of the
# toolchain's runtime is missing: everything is linked in.
add_link_options(-static -municode)
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)

# GoogleTest from Debian's sources, built for the target without our
# warning flags.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Header-only libraries from the host's /usr/include, searched after the
# toolchain's own headers so that no host system header wins.
add_library(heathmoor_host_headers INTERFACE)
target_compile_options(heathmoor_host_headers INTERFACE -idirafter /usr/include)
add_library(nlohmann_json::nlohmann_json ALIAS heathmoor_host_headers)

# Every test runs under Wine in a prefix of this build's own, never the
# user's; the Makefile creates it and keeps one wineserver up for the run.
# cmake/wine-run makes a start again that Wine ended before the program ran.
set(HEATHMOOR_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
  env WINEPREFIX=${HEATHMOOR_WINE_PREFIX} WINEDEBUG=-all ${CMAKE_CURRENT_LIST_DIR}/wine-run)
