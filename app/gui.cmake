# The window layer: the main window with its tray icon and queue watcher.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(zorv_gui STATIC
  mainwindow.h mainwindow.cpp
  guimain.h guimain.cpp
)
target_link_libraries(zorv_gui PUBLIC zorv_app zorv_platform zorv_preview zorv_about zorv_settingsui
  Qt6::Widgets Qt6::PrintSupport)
