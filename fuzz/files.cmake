# config.json and the history file after any damage.
quoll_fuzz(files SOURCE ${CMAKE_CURRENT_LIST_DIR}/files_fuzz.cpp DEPS quoll_config quoll_term)
