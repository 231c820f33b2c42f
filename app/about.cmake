# The about box and the operating system's name it shows.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(zorv_about STATIC
  ${CMAKE_CURRENT_LIST_DIR}/aboutbox.h ${CMAKE_CURRENT_LIST_DIR}/aboutbox.cpp
)
target_link_libraries(zorv_about PUBLIC Qt6::Widgets)
target_include_directories(zorv_about PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
