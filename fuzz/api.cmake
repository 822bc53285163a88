# Decoding of hostile server answers into the records.
quoll_fuzz(api_records SOURCE ${CMAKE_CURRENT_LIST_DIR}/api_records_fuzz.cpp DEPS quoll_api)
quoll_fuzz(api_answers SOURCE ${CMAKE_CURRENT_LIST_DIR}/api_answers_fuzz.cpp DEPS quoll_api)
