target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FolderBrowser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PathHelpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Shell32.cpp
)
