# Watch mode (zorvprinter --watch) and the preparation of the program folder
# of an installed copy.
target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/watchmode.h ${CMAKE_CURRENT_LIST_DIR}/watchmode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/programfolder.h ${CMAKE_CURRENT_LIST_DIR}/programfolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printworker.h ${CMAKE_CURRENT_LIST_DIR}/printworker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printedmemory.h ${CMAKE_CURRENT_LIST_DIR}/printedmemory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printjournal.h ${CMAKE_CURRENT_LIST_DIR}/printjournal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logline.h ${CMAKE_CURRENT_LIST_DIR}/logline.cpp
)
# Under systemd the watcher tells when it is ready and that it is alive (the
# unit's watchdog); without libsystemd it runs the same, unwatched.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(SYSTEMD IMPORTED_TARGET libsystemd)
endif()
if(SYSTEMD_FOUND)
  target_link_libraries(zorv_app PRIVATE PkgConfig::SYSTEMD)
  target_compile_definitions(zorv_app PRIVATE ZORV_HAVE_SYSTEMD)
else()
  message(STATUS "No libsystemd: watch mode does not talk to systemd's watchdog")
endif()
