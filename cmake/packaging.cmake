# Install rules and the Debian package of the installed layout (scripts/package).
# Only a build with TELVANE_INSTALLED_LAYOUT has them: the folder layout is never installed.
if(NOT TELVANE_INSTALLED_LAYOUT)
  return()
endif()

include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(TELVANE_PACKAGE_MAINTAINER "Telvane <support@telvane.kr>" CACHE STRING "Maintainer field of the package")
set(TELVANE_SCREENSHOT_URL "https://telvane.kr/screenshots/main-window.png" CACHE STRING
    "Where the main window's screenshot is published (AppStream wants a web address)")
# Dates from SOURCE_DATE_EPOCH when it is set, so two builds of one version are the same.
string(TIMESTAMP TELVANE_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TELVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(app_id kr.telvane.Telvane)
set(pkg_src ${CMAKE_SOURCE_DIR}/packaging)
set(pkg_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${pkg_out})

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)

# The manual page comes from the program's own command table.
add_custom_command(
  OUTPUT ${pkg_out}/telcon.1.gz
  COMMAND $<TARGET_FILE:telcon> --man > ${pkg_out}/telcon.1
  COMMAND ${GZIP} -9nf ${pkg_out}/telcon.1
  DEPENDS telcon
  COMMENT "telcon manual page"
  VERBATIM)
file(WRITE ${pkg_out}/Telvane.1 ".so man1/telcon.1\n")
add_custom_command(
  OUTPUT ${pkg_out}/Telvane.1.gz
  COMMAND ${GZIP} -9nkf ${pkg_out}/Telvane.1
  VERBATIM)

configure_file(${pkg_src}/changelog.in ${pkg_out}/changelog @ONLY)
add_custom_command(
  OUTPUT ${pkg_out}/changelog.gz
  COMMAND ${GZIP} -9nkf ${pkg_out}/changelog
  DEPENDS ${pkg_src}/changelog.in
  VERBATIM)
configure_file(${pkg_src}/${app_id}.metainfo.xml.in ${pkg_out}/${app_id}.metainfo.xml @ONLY)

set(icon_sizes 16 24 32 48 64 128 256)
set(icon_pngs)
foreach(size IN LISTS icon_sizes)
  set(png ${pkg_out}/icons/${size}/${app_id}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_out}/icons/${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} ${pkg_src}/${app_id}.svg -o ${png}
    DEPENDS ${pkg_src}/${app_id}.svg
    VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(package_files ALL
  DEPENDS ${pkg_out}/telcon.1.gz ${pkg_out}/Telvane.1.gz ${pkg_out}/changelog.gz ${icon_pngs})

install(TARGETS telcon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TELVANE_BUILD_GUI)
  install(TARGETS Telvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${pkg_out}/Telvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# What app_dir() serves: {prefix}/share/telvane beside {prefix}/bin (src/store/paths.cpp).
install(FILES ${CMAKE_SOURCE_DIR}/data/업체리스트_양식.xlsx DESTINATION ${CMAKE_INSTALL_DATADIR}/telvane)
install(FILES ${pkg_out}/telcon.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pkg_src}/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pkg_out}/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${pkg_src}/${app_id}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${pkg_src}/copyright ${pkg_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/telvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Telvane)
set(CPACK_PACKAGE_CONTACT "${TELVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "representative phone numbers of Korean companies")
set(CPACK_PACKAGE_DESCRIPTION
    "Telvane imports the company lists of a sales office, searches the web for\n\
each company and decides which published number is the company's own. It\n\
writes a daily result workbook and keeps call results in a local ledger.\n\
This package holds the window program Telvane and the console program telcon.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TELVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://telvane.kr/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
