# Watch mode under a burst of reports, through a private CUPS scheduler.
add_executable(bench_watch bench_watch.cpp ${PROJECT_SOURCE_DIR}/tests/watchsoak.h)
target_link_libraries(bench_watch PRIVATE Qt6::Core)
target_compile_definitions(bench_watch PRIVATE ZORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  ZORV_PROGRAM="$<TARGET_FILE:zorvprinter>")
add_dependencies(bench_watch zorvprinter)

# Watch mode killed at the moments of a report's printing.
add_executable(bench_kills bench_kills.cpp ${PROJECT_SOURCE_DIR}/tests/killtrial.h)
target_link_libraries(bench_kills PRIVATE Qt6::Core)
target_include_directories(bench_kills PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_kills PRIVATE ZORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  ZORV_PROGRAM="$<TARGET_FILE:zorvprinter>")
add_dependencies(bench_kills zorvprinter)
