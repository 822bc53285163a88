quoll_fuzz(term_keys SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/term_fuzz.cpp DEPS quoll_term)
quoll_fuzz(term_answers SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/term_answers_fuzz.cpp DEPS quoll_term)
