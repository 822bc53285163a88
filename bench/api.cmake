# Decoding a page of posts as the server sends it.
quoll_bench(api SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_bench.cpp DEPS quoll_api)
