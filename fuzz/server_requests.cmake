# quoll-server on hostile input: the text rules, request bodies straight into
# a store, and whole HTTP requests through the routes.
if(TARGET quoll_server_http)
  quoll_fuzz(server_text SOURCE ${CMAKE_CURRENT_LIST_DIR}/server_text_fuzz.cpp DEPS quoll_server_store)
  quoll_fuzz(server_bodies SOURCE ${CMAKE_CURRENT_LIST_DIR}/server_bodies_fuzz.cpp DEPS quoll_server_store)
  quoll_fuzz(server_requests SOURCE ${CMAKE_CURRENT_LIST_DIR}/server_requests_fuzz.cpp DEPS quoll_server_http)
endif()
