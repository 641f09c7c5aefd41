# Desktop integration and the Debian package: what `cmake --install` puts
# beside the two executables (desktop entry, icons, AppStream metainfo, man
# pages, the backend's systemd units and sample nginx site) and the CPack
# settings of `cpack -G DEB`. Both executables carry their pages and scripts
# inside them, so nothing else needs installing.
include(GNUInstallDirs)

set(TALLYFERN_RELEASE_DATE "2026-12-16")
set(TALLYFERN_HOMEPAGE "https://tallyfern.com/")
set(TALLYFERN_DEVELOPER_NAME "Tallyfern developers")
set(TALLYFERN_MAINTAINER "Tallyfern developers <packages@tallyfern.com>")
# The repository states no licence. The metainfo file alone is CC0, as
# software centres require of the data they collect.
set(TALLYFERN_PROJECT_LICENSE "LicenseRef-proprietary")
set(TALLYFERN_METADATA_LICENSE "CC0-1.0")

set(desktop_dir ${PROJECT_BINARY_DIR}/desktop)
configure_file(host/config/${TALLYFERN_IDENTIFIER}.metainfo.xml.in
  ${desktop_dir}/${TALLYFERN_IDENTIFIER}.metainfo.xml @ONLY)

# Man pages go in gzip-compressed, as Debian installs them; -n keeps the
# compressed bytes the same from build to build.
set(man_pages)
foreach(page host/man/tallyfern.1 backend/man/tallyfern-backend.1)
  get_filename_component(name ${page} NAME)
  configure_file(${page}.in ${desktop_dir}/${name} @ONLY)
  add_custom_command(
    OUTPUT ${desktop_dir}/${name}.gz
    COMMAND gzip -9 -n -f -k ${desktop_dir}/${name}
    DEPENDS ${desktop_dir}/${name}
    VERBATIM)
  list(APPEND man_pages ${desktop_dir}/${name}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})

install(FILES ${PROJECT_BINARY_DIR}/tallyfern.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${TALLYFERN_IDENTIFIER}.desktop)
install(FILES host/icons/${TALLYFERN_IDENTIFIER}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 32 48 128 256)
  install(FILES host/icons/${size}x${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${TALLYFERN_IDENTIFIER}.png)
endforeach()
install(FILES ${desktop_dir}/${TALLYFERN_IDENTIFIER}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES host/config/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallyfern)

# The backend as a system service. Units go where packages put theirs
# (lib/systemd/system under the prefix, never the multiarch libdir); the
# package enables none, so installing the app starts no server.
install(FILES backend/deploy/tallyfern-backend.service backend/deploy/tallyfern-backend@.service
  DESTINATION lib/systemd/system)
install(FILES backend/deploy/tallyfern-backend.nginx.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallyfern/examples)

if(TALLYFERN_DEV_ASSETS)
  message(WARNING "A package of this build would read its pages from ${TALLYFERN_PAGE_DIR}; "
                  "package a build with TALLYFERN_DEV_ASSETS=OFF (scripts/package does).")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyfern)
set(CPACK_PACKAGE_VERSION ${TALLYFERN_VERSION})
set(CPACK_PACKAGE_VENDOR ${TALLYFERN_DEVELOPER_NAME})
set(CPACK_PACKAGE_CONTACT ${TALLYFERN_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${TALLYFERN_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local-first desktop budgeting in one SQLite file")
# One string, wrapped by hand: dpkg shows the lines as they are.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Tallyfern plans a budget for every month in categories and category\n"
  "groups, records transactions entered by hand, imported from statements\n"
  "or synchronised from a bank, splits them across categories, keeps\n"
  "sinking funds and shows a dashboard and reports. All budgeting data\n"
  "lives in one SQLite file on your disk.\n"
  "\n"
  "The package holds the GTK/WebKitGTK app and tallyfern-backend, the\n"
  "metered backend with its sandbox bank and card processor that the app\n"
  "signs in to.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TALLYFERN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Sessions are kept in the Secret Service; without one the app cannot sign in.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS gnome-keyring)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
