# Printing a page of post cards.
if(TARGET quoll_app)
  quoll_bench(cards SOURCES ${CMAKE_CURRENT_LIST_DIR}/cards_bench.cpp DEPS quoll_app)
endif()
# The signature badges of a page of signed cards.
if(TARGET quoll_app)
  quoll_bench(signing SOURCES ${CMAKE_CURRENT_LIST_DIR}/signing_bench.cpp DEPS quoll_app quoll_device)
endif()
