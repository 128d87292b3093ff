target_sources(varomel_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CenterWhenFramed.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Centering.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HoverPointer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Legibility.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlainLookStyle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Pointer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Skin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SkinEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WidgetLook.cpp
)
