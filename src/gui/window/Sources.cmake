target_sources(varomel_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/EnterKey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Form1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QueueView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Startup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/varomel.qrc
)
