quoll_bench(term SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/term_bench.cpp DEPS quoll_term)
