# Installation as a Linux desktop program (cmake --install, cpack -G DEB):
# the executable, its CUPS backend, its launcher, icon and AppStream
# metadata, the systemd user unit of watch mode and the system unit of the
# print server (disabled) with its Samba share, and the test pages with their
# picture, which an installed copy copies into the user's program folder on
# its first start.
include(GNUInstallDirs)

set(ZORV_APP_ID sk.zorv.ZorvPrinter)
set(ZORV_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/zorvprinter)
# systemd looks for units under lib/, whatever the multiarch libdir is.
set(ZORV_USER_UNIT_DIR lib/systemd/user)
set(ZORV_SYSTEM_UNIT_DIR lib/systemd/system)

install(TARGETS zorvprinter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The CUPS backend, which puts the jobs of a raw CUPS queue into a program
# folder's queue. CUPS runs a backend that nobody else may run (0700, root's)
# as root, which it needs to write into any user's queue (it then writes as
# the queue folder's owner). CUPS looks for backends in its own folder only,
# /usr/lib/cups/backend: the package installs it there; a copy installed
# under another prefix must be linked there (see README).
set(ZORV_CUPS_BACKEND_DIR lib/cups/backend CACHE STRING "Where the CUPS backend is installed, below the prefix")
install(TARGETS zorvprinter_backend RUNTIME DESTINATION ${ZORV_CUPS_BACKEND_DIR}
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

install(FILES app/DEF/_TEST.TXT app/DEF/_TESTU.TXT DESTINATION ${ZORV_SHARE_DIR}/DEF)
install(DIRECTORY app/bmp/ DESTINATION ${ZORV_SHARE_DIR}/bmp)

install(FILES data/${ZORV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(data/${ZORV_APP_ID}.metainfo.xml.in ${PROJECT_BINARY_DIR}/data/${ZORV_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/data/${ZORV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The unit names the executable where it is installed: the prefix is known
# only at install time (cmake --install --prefix, or /usr inside cpack).
install(CODE "
  set(ZORV_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/data/zorvprinter-watch.service.in\"
                 \"${PROJECT_BINARY_DIR}/data/zorvprinter-watch.service\" @ONLY)
  configure_file(\"${PROJECT_SOURCE_DIR}/data/zorvprinter-server.service.in\"
                 \"${PROJECT_BINARY_DIR}/data/zorvprinter-server.service\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/data/zorvprinter-watch.service DESTINATION ${ZORV_USER_UNIT_DIR})
# Installed, never enabled: a print server is set up by its administrator
# (README, "Print server").
install(FILES ${PROJECT_BINARY_DIR}/data/zorvprinter-server.service DESTINATION ${ZORV_SYSTEM_UNIT_DIR})
install(FILES data/zorvprinter-samba.conf data/zorvprinter-samba-lpt.conf
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zorvprinter/examples)

# The icon: the SVG for the scalable theme folder, and PNG sizes drawn from
# it at build time by Qt's SVG image plug-in.
set(ZORV_ICON ${PROJECT_SOURCE_DIR}/ui/icons/zorvprinter.svg)
set(ZORV_ICON_SIZES 16 22 24 32 48 64 128 256)
if(EXISTS ${ZORV_ICON})
  install(FILES ${ZORV_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  add_executable(zorv_render_icon data/render-icon.cpp)
  target_link_libraries(zorv_render_icon PRIVATE Qt6::Gui)
  set(_icon_dir ${PROJECT_BINARY_DIR}/data/icons)
  set(_icon_pngs)
  foreach(size IN LISTS ZORV_ICON_SIZES)
    list(APPEND _icon_pngs ${_icon_dir}/${size}x${size}/apps/zorvprinter.png)
  endforeach()
  add_custom_command(OUTPUT ${_icon_pngs}
    COMMAND zorv_render_icon ${ZORV_ICON} ${_icon_dir} ${ZORV_ICON_SIZES}
    DEPENDS zorv_render_icon ${ZORV_ICON}
    COMMENT "Drawing the program's icon in its PNG sizes")
  add_custom_target(zorvprinter_icons ALL DEPENDS ${_icon_pngs})
  install(DIRECTORY ${_icon_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
else()
  message(WARNING "ui/icons/zorvprinter.svg is missing: the program is installed without its icon")
endif()

# Debian package: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME zorvprinter)
set(CPACK_PACKAGE_VERSION ${ZORV_FILE_VERSION})
set(CPACK_PACKAGE_VENDOR "Zorv")
set(CPACK_PACKAGE_CONTACT "Zorv <zorvprinter@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tlač zostáv DOS aplikácií na dnešné tlačiarne")
set(CPACK_PACKAGE_DESCRIPTION "ZorvPrinter tlačí zostavy, ktoré DOS aplikácie zapisujú do fronty:\n\
prevedie kódovú stránku 852 alebo Kamenických, vykoná riadiace kódy tlačiarne,\n\
rozloží text na strany, ukáže náhľad a tlačí cez CUPS alebo do PDF.\n\
Bez pracovnej plochy tlačí frontu príkazom zorvprinter --watch.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the executable links come from dpkg-shlibdeps; what it loads
# at run time has to be named: Qt's platform, print and SVG plug-ins, Qt's
# own Slovak texts, the fonts the settings name (metric-compatible faces)
# and the CUPS client tools. (HarfBuzz's subsetter and zlib, which the PDF
# writer links, come in through dpkg-shlibdeps as libharfbuzz-subset0 and
# zlib1g; naming them here too would list them twice.)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6svg6, qt6-translations-l10n, fonts-liberation, fonts-dejavu-core, fontconfig, cups-client")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups")
include(CPack)
