# The settings dialog, the shell folders and autostart entry it writes, and
# the about box.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
zorv_test(tst_winshell SOURCES tst_winshell.cpp desktopentry.h LIBS zorv_settings)
zorv_test(tst_settingsdialog SOURCES tst_settingsdialog.cpp desktopentry.h modalanswer.h LIBS zorv_ui)
zorv_test(tst_about SOURCES tst_about.cpp modalanswer.h LIBS zorv_ui)
