# The window-system service: on the desktop against openbox and the xterm,
# and once more headless, where it must be the one that does nothing.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(ZORV_TEST_XCB IMPORTED_TARGET xcb)
endif()
if(ZORV_TEST_XCB_FOUND)
  zorv_desktop_test(tst_windowservice SOURCES tst_windowservice.cpp LIBS zorv_ui PkgConfig::ZORV_TEST_XCB)
  add_test(NAME tst_windowservice.offscreen COMMAND tst_windowservice)
  set_tests_properties(tst_windowservice.offscreen PROPERTIES ENVIRONMENT "${ZORV_TEST_ENV};${ZORV_NO_CUPS}" TIMEOUT 60)
endif()

zorv_test(tst_translations SOURCES tst_translations.cpp LIBS zorv_ui Qt6::Widgets Qt6::PrintSupport)
