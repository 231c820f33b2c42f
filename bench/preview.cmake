add_executable(bench_preview bench_preview.cpp)
target_link_libraries(bench_preview PRIVATE zorv_ui zorv_languages)
target_compile_definitions(bench_preview PRIVATE ZORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
