quoll_bench(ui SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_bench.cpp DEPS quoll_ui)
