add_executable(bench_window bench_window.cpp)
target_link_libraries(bench_window PRIVATE zorv_ui)
target_compile_definitions(bench_window PRIVATE ZORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
