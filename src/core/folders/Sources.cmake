target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AddFolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DropFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FolderWalk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WalkControl.cpp
)
