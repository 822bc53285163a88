quoll_fuzz(term_keys SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/term_fuzz.cpp DEPS quoll_term)
