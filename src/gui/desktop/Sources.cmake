target_sources(varomel_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FolderBrowserDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QtDesktopOpener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QtDialogs.cpp
)
