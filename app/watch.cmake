# Watch mode (zorvprinter --watch) and the preparation of the program folder
# of an installed copy.
target_sources(zorv_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/watchmode.h ${CMAKE_CURRENT_LIST_DIR}/watchmode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/programfolder.h ${CMAKE_CURRENT_LIST_DIR}/programfolder.cpp
)
