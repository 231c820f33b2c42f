# Watch mode under a burst of reports, through a private CUPS scheduler.
add_executable(bench_watch bench_watch.cpp ${PROJECT_SOURCE_DIR}/tests/watchsoak.h)
target_link_libraries(bench_watch PRIVATE Qt6::Core)
target_compile_definitions(bench_watch PRIVATE ZORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  ZORV_PROGRAM="$<TARGET_FILE:zorvprinter>")
add_dependencies(bench_watch zorvprinter)
