# Image decoding of quoll-server on hostile uploads.
if(TARGET quoll_server_media)
  quoll_fuzz(server_media SOURCE ${CMAKE_CURRENT_LIST_DIR}/server_media_fuzz.cpp DEPS quoll_server_media)
endif()
