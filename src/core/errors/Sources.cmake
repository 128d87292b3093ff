target_sources(varomel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ErrorReport.cpp
)
