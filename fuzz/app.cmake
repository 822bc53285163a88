# The client's own state files and what the user types for a post.
quoll_fuzz(app_state SOURCE ${CMAKE_CURRENT_LIST_DIR}/app_state_fuzz.cpp DEPS quoll_app)
