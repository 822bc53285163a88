# Printing a page of post cards.
if(TARGET quoll_app)
  quoll_bench(cards SOURCES ${CMAKE_CURRENT_LIST_DIR}/cards_bench.cpp DEPS quoll_app)
endif()
