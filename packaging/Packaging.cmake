# What `cmake --install` puts where, and the Debian package CPack makes of
# it (scripts/package builds it): the two programs, the time clock's menu
# entry, icon and manual page, dbftool's manual page and the README.
#
# Everything here is ready-made in packaging/ (the icon's PNG sizes were
# rendered once from ponto.svg and are kept beside it), so a build needs no
# image tools; the manual pages are only compressed.
include(GNUInstallDirs)

set(_ponto_pkg ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS dbftool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(_ponto_man_pages dbftool)

if(TARGET ponto)
  install(TARGETS ponto RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${_ponto_pkg}/ponto.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  set(_ponto_icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${_ponto_pkg}/icons/ponto.svg
          DESTINATION ${_ponto_icons}/scalable/apps)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${_ponto_pkg}/icons/${size}x${size}/ponto.png
            DESTINATION ${_ponto_icons}/${size}x${size}/apps)
  endforeach()
  list(APPEND _ponto_man_pages ponto)
endif()

# Manual pages are installed compressed, as Debian keeps them. -n leaves the
# name and time out of the header, so the same page gives the same bytes.
find_program(PONTO_GZIP gzip REQUIRED)
set(_ponto_man_out ${PROJECT_BINARY_DIR}/man)
set(_ponto_man_gz)
foreach(page IN LISTS _ponto_man_pages)
  set(_gz ${_ponto_man_out}/${page}.1.gz)
  add_custom_command(
    OUTPUT ${_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_ponto_man_out}
    COMMAND ${CMAKE_COMMAND} -E copy ${_ponto_pkg}/man/${page}.1
            ${_ponto_man_out}/${page}.1
    COMMAND ${PONTO_GZIP} -9nf ${_ponto_man_out}/${page}.1
    DEPENDS ${_ponto_pkg}/man/${page}.1
    COMMENT "Compressing the manual page ${page}(1)"
    VERBATIM)
  list(APPEND _ponto_man_gz ${_gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${_ponto_man_gz})
install(FILES ${_ponto_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian's documents of the package: its copyright, in the machine-readable
# format, and its changelog, compressed as a native package keeps it.
install(FILES ${_ponto_pkg}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(_ponto_changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${_ponto_changelog}
  COMMAND ${PONTO_GZIP} -9nc ${_ponto_pkg}/changelog > ${_ponto_changelog}
  DEPENDS ${_ponto_pkg}/changelog
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${_ponto_changelog})
install(FILES ${_ponto_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- The Debian package: build/ponto_<version>_amd64.deb ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ponto)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The project's own name and address (README, "Installing").
set(PONTO_MAINTAINER
    "Equipe Ponto <maintainers@users.noreply.c-seed-c6d9dc32.example>")
set(CPACK_PACKAGE_CONTACT "${PONTO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PONTO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "time clock for small businesses, with a dBase table tool")
set(CPACK_PACKAGE_DESCRIPTION
    "Marcação de Ponto: employees pass a bar-code card and each punch is
stored as an entry or an exit from the person's schedule and the
tolerance limits. An administrator keeps the people register, the
settings and the punches; anyone exports the punches of a date range as a
fixed-width text file or a semicolon file. Several stations may share one
data folder of dBase IV tables. The window is in Brazilian Portuguese.
.
Also holds dbftool, a command line that describes, dumps, creates,
appends to, verifies and reindexes dBase III, IV, 7 and FoxPro tables.")
# The libraries' packages come from the executables themselves, but for
# ICU's, which the programs load when they first need them (platform/icu.h):
# the version they were built with. The window names its fonts, so their
# packages come too, and it loads Qt's Brazilian Portuguese translation
# (qtbase_pt_BR.qm).
string(REGEX MATCH "^[0-9]+" _ponto_icu_major "${ICU_VERSION}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libicu${_ponto_icu_major}, fonts-dejavu-core, fonts-liberation2, qt6-translations-l10n")
# Build folders keep the debugging symbols; the package does not.
set(CPACK_STRIP_FILES ON)
include(CPack)
