target_sources(varomel_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Splash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SplashLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SplashPicture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SplashWait.cpp
)
