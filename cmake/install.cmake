# Installing PILEMAX as a desktop game, and its Debian package (CPack).
#
#   cmake --install build --prefix P
#
# lays the game out as Debian's policy wants games: the executables in
# P/games, the data file in P/share/games/pilemax, the desktop entry, icons,
# AppStream metainfo and manual pages under P/share. Another layout:
# -DPILEMAX_INSTALL_BINDIR=bin -DPILEMAX_INSTALL_DATADIR=share/pilemax. The
# executables find the data file relative to their own directory, so an
# installed tree can be moved as a whole.

include(GNUInstallDirs)
set(PILEMAX_INSTALL_BINDIR games CACHE STRING "Where the executables are installed (relative to the prefix)")
set(PILEMAX_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/games/pilemax CACHE STRING "Where PILEMAX.DAT is installed (relative to the prefix)")
set(PILEMAX_APP_ID org.pilemax.Pilemax)
set(PILEMAX_DIST ${CMAKE_SOURCE_DIR}/dist)

file(RELATIVE_PATH PILEMAX_DATA_FROM_BIN /${PILEMAX_INSTALL_BINDIR} /${PILEMAX_INSTALL_DATADIR})
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/host/paths.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS PILEMAX_DATA_FROM_BIN="${PILEMAX_DATA_FROM_BIN}")

# The icon, drawn from the logo picture by our own tool at the theme's sizes.
set(PILEMAX_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(PILEMAX_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(PILEMAX_ICONS)
foreach(size ${PILEMAX_ICON_SIZES})
  list(APPEND PILEMAX_ICONS ${PILEMAX_ICON_DIR}/pilemax-${size}.png)
endforeach()
add_executable(mkicon EXCLUDE_FROM_ALL tools/mkicon/main.cpp)
target_compile_options(mkicon PRIVATE ${PILEMAX_WARNINGS})
target_link_libraries(mkicon PRIVATE mkdat_lib pilemax_hostcommon)
add_custom_command(
  OUTPUT ${PILEMAX_ICONS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PILEMAX_ICON_DIR}
  COMMAND mkicon --data ${CMAKE_SOURCE_DIR}/data --out ${PILEMAX_ICON_DIR}
  DEPENDS mkicon ${DATA_SOURCES}
  COMMENT "Drawing the icons"
  VERBATIM)

# Manual pages and the package's changelog, compressed as Debian installs
# them (gzip -n: no name or time stamp, so the bytes are the same every build).
find_program(PILEMAX_GZIP gzip REQUIRED)
set(PILEMAX_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(PILEMAX_COMPRESSED)
foreach(page pilemax.6 pilemax-headless.6 changelog)
  add_custom_command(
    OUTPUT ${PILEMAX_MAN_DIR}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PILEMAX_MAN_DIR}
    COMMAND sh -c "${PILEMAX_GZIP} -9n < \"$0\" > \"$1\"" ${PILEMAX_DIST}/${page} ${PILEMAX_MAN_DIR}/${page}.gz
    DEPENDS ${PILEMAX_DIST}/${page}
    VERBATIM)
  list(APPEND PILEMAX_COMPRESSED ${PILEMAX_MAN_DIR}/${page}.gz)
endforeach()
add_custom_target(install_files ALL DEPENDS ${PILEMAX_ICONS} ${PILEMAX_COMPRESSED})

set(PILEMAX_INSTALLED_PROGRAMS pilemax-headless)
if(PILEMAX_SDL)
  list(PREPEND PILEMAX_INSTALLED_PROGRAMS pilemax)
endif()
install(TARGETS ${PILEMAX_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${PILEMAX_INSTALL_BINDIR})
install(FILES ${PILEMAX_DAT} DESTINATION ${PILEMAX_INSTALL_DATADIR})
install(FILES ${PILEMAX_DIST}/${PILEMAX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PILEMAX_DIST}/${PILEMAX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${PILEMAX_ICON_SIZES})
  install(FILES ${PILEMAX_ICON_DIR}/pilemax-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME pilemax.png)
endforeach()
install(FILES ${PILEMAX_MAN_DIR}/pilemax.6.gz ${PILEMAX_MAN_DIR}/pilemax-headless.6.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PILEMAX_DIST}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pilemax)
install(FILES ${PILEMAX_MAN_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pilemax)

if(PILEMAX_TESTS)
  # Installed into a temporary prefix and played from there; the package and
  # lintian; the metadata's validators. The last two are skipped (77) when
  # their tools are missing.
  add_test(NAME install_and_play COMMAND ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh ${CMAKE_BINARY_DIR})
  add_test(NAME debian_package_lintian COMMAND ${CMAKE_SOURCE_DIR}/tests/install/package_test.sh ${CMAKE_BINARY_DIR})
  add_test(NAME desktop_metadata COMMAND ${CMAKE_SOURCE_DIR}/tests/install/metadata_test.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(install_and_play debian_package_lintian desktop_metadata PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pilemax)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "PILEMAX developers <pilemax@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "falling-block puzzle game from 1995 on an emulated PC")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "PILEMAX is a falling-block puzzle game first written for DOS PCs in 1995,
for one player or two at one keyboard. It runs as it did on DOS, on a small
emulated PC with a VGA, a Sound Blaster and an FM synthesiser, in a window
with its music and sound effects.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
