# The window layer: the main window with its tray icon and queue watcher
# (the queue session gives the DOS application's window back and forth, so it
# belongs here and not to the headless part).
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(zorv_gui STATIC
  mainwindow.h mainwindow.cpp
  guimain.h guimain.cpp
  queuesession.h queuesession.cpp
)
target_link_libraries(zorv_gui PUBLIC zorv_app zorv_platform zorv_preview zorv_about zorv_settingsui
  Qt6::Widgets Qt6::PrintSupport)
