target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AppEnvironment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CenterWhenFramed.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExitSignals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Form1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HoverPointer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainModule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutputFolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Pointer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Skin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SkinControl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Startup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WidgetLook.cpp
    ${CMAKE_CURRENT_LIST_DIR}/varomel.qrc
)
