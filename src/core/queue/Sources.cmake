target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AddFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileListActions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileQueue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PickFolder.cpp
)
