quoll_fuzz(fonts_settings SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/fonts_fuzz.cpp DEPS quoll_fonts)
