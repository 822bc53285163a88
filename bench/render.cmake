# Pictures: the Google Benchmark cases, and a program that renders one file
# so that whole processes can be compared with other tools (scripts/bench).
quoll_bench(render SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp DEPS quoll_render)
add_executable(quoll-picture ${CMAKE_CURRENT_LIST_DIR}/picture.cpp)
target_link_libraries(quoll-picture PRIVATE quoll_render)
