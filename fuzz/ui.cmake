# Text layout and styling on hostile text; Rich's scanner against its patterns.
quoll_fuzz(ui_text SOURCE ${CMAKE_CURRENT_LIST_DIR}/ui_text_fuzz.cpp DEPS quoll_ui quoll_emoji)
quoll_fuzz(ui_rich SOURCE ${CMAKE_CURRENT_LIST_DIR}/ui_rich_fuzz.cpp DEPS quoll_ui PkgConfig::RE2)
